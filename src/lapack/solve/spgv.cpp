// The generalized eigenproblems in packed storage: xSPGV and xHPGV, with their D and X forms. A pencil that
// holds an infinity or a NaN is reported as the dense drivers report theirs (lapack/finite.h): a B whose
// least leading minor that holds one has order k gives N + k, and then an A gives N - 1 (1 at order 1), 2N +
// 1 from xSPGVD and xHPGVD with vectors, or -6 from the X forms; both are left as they were.
#include "f77/definite.h"
#include "f77/symmetric_eigen.h"
#include "frame/errors.h"
#include "frame/workspace.h"
#include "lapack/finite.h"
#include "lapack/solve/entries.h"
#include "lapack/solve/solve.h"

namespace vorn::lapack {
namespace {

/// The arguments that all the drivers have. Type 1 is A·x = λ·B·x, 2 is A·B·x = λ·x and 3 is B·A·x = λ·x.
template <Scalar T>
struct Problem {
  Index type;
  char jobz, uplo;
  Index n;
  T *ap, *bp, *z;
  Index ldz;

  bool wants_vectors() const { return lsame(jobz, 'V'); }
  bool bad_type() const { return type < 1 || type > 3; }
  bool bad_job() const { return !wants_vectors() && !lsame(jobz, 'N'); }
  bool bad_uplo() const { return !legal(option<Uplo>(uplo)); }
  bool bad_ldz() const { return ldz < 1 || (wants_vectors() && ldz < n); }

  /// For the drivers that find every eigenvalue.
  Index first_illegal_argument() const {
    return first_illegal({{1, bad_type()}, {2, bad_job()}, {3, bad_uplo()}, {4, n < 0}, {9, bad_ldz()}});
  }

  /// The eigenvectors that those drivers transform back. Divide and conquer can fail with an INFO above n.
  Index vectors_found(Index info) const { return info > 0 ? min(info - 1, n) : n; }
};

/// Turns the first `count` eigenvectors of the standard problem into those of the generalized one.
template <Scalar T>
void transform_back(const Problem<T>& p, Index count) {
  Stored<T> factor = packed_triangle<T>(Structure::triangular, option<Uplo>(p.uplo), p.bp, p.n);
  Matrix<T> z(p.z, p.n, count, p.ldz);
  bool upper = factor.uplo == Uplo::upper;
  if (p.type == 3) return multiply_columns(factor, upper ? Op::adjoint : Op::none, z);
  solve_columns(factor, upper ? Op::none : Op::adjoint, z);
}

/// Factors B and reduces A with it. `solve_standard()` then sets `info` and returns how many eigenvectors are
/// to be transformed back. A pencil that holds an Inf or a NaN is refused, with `failure` for one in A.
template <Scalar T, class Solver>
void solve_generalized(const Problem<T>& p, Index& info, Index failure, Solver solve_standard) {
  info = 0;
  if (p.n == 0) return;
  auto factor_copy = [&](Index, T*, T* copy) {
    if (!copy) return;
    f77::pptrf(p.uplo, p.n, copy, info);
    if (info > 0) info += p.n;
  };
  if (refuse_definite<T>(info, p.n, packed_non_finite_minor(p.uplo, p.n, p.bp),
                         packed_non_finite_minor(p.uplo, p.n, p.ap) > 0, failure, 0, 0, p.bp,
                         packed_length(p.n), packed_length(p.n), factor_copy))
    return;
  f77::pptrf(p.uplo, p.n, p.bp, info);
  if (info != 0) {
    info += p.n;
    return;
  }
  f77::hpgst(p.type, p.uplo, p.n, p.ap, p.bp, info);
  Index count = solve_standard();
  if (p.wants_vectors()) transform_back(p, count);
}

/// By QR iteration. Real elements have no RWORK.
template <Scalar T>
void all_by_qr(const Problem<T>& p, RealOf<T>* w, T* work, [[maybe_unused]] RealOf<T>* rwork, Index& info) {
  if (Index bad = p.first_illegal_argument()) {
    info = -bad;
    return report(by_precision<T>("SSPGV/DSPGV ", "DSPGV/DSPGV ", "CHPGV/ZHPGV ", "ZHPGV/ZHPGV "), bad);
  }
  solve_generalized(p, info, none_converged(p.n), [&] {
    if constexpr (is_complex<T>) {
      f77::hpev(p.jobz, p.uplo, p.n, p.ap, w, p.z, p.ldz, work, rwork, info);
    } else {
      f77::spev(p.jobz, p.uplo, p.n, p.ap, w, p.z, p.ldz, work, info);
    }
    return p.vectors_found(info);
  });
}

/// Of WORK, RWORK and IWORK.
struct Lengths {
  Index work = 1, rwork = 1, iwork = 1;
};

/// The least lengths, modulo 2^64 as the reference's integers hold them.
template <Scalar T>
Lengths least_lengths(Index n, bool vectors) {
  if (n <= 1) return {};
  const std::uint64_t u = n;
  auto length = [](std::uint64_t elements) { return Index(elements); };
  if constexpr (is_complex<T>)
    return vectors ? Lengths{length(2 * u), length(1 + 5 * u + 2 * u * u), length(3 + 5 * u)}
                   : Lengths{n, n, 1};
  return vectors ? Lengths{.work = length(1 + 6 * u + 2 * u * u), .iwork = length(3 + 5 * u)}
                 : Lengths{.work = length(2 * u)};
}

/// By divide and conquer. Real elements have no RWORK, and pass a length of 1 for it.
template <Scalar T>
void all_by_division(const Problem<T>& p, RealOf<T>* w, T* work, RealOf<T>* rwork, Index* iwork,
                     Lengths given, Index& info) {
  constexpr std::string_view stem = is_complex<T> ? "HPGVD" : "SPGVD";
  if (Index bad = p.first_illegal_argument()) return report<T>(stem, bad, info);

  Lengths needed = least_lengths<T>(p.n, p.wants_vectors());
  auto answer = [&] {
    work[0] = length_answer<T>(needed.work);
    if constexpr (is_complex<T>) rwork[0] = length_answer<RealOf<T>>(needed.rwork);
    iwork[0] = needed.iwork;
  };
  answer();
  info = 0;
  if (given.work == work_query || given.rwork == work_query || given.iwork == work_query) return;
  if (Index bad = first_illegal({{11, given.work < needed.work},
                                 {13, given.rwork < needed.rwork},
                                 {is_complex<T> ? 15 : 13, given.iwork < needed.iwork}}))
    return report<T>(stem, bad, info);

  solve_generalized(p, info, failed_on_all_rows(p.jobz, p.n), [&] {
    if constexpr (is_complex<T>) {
      f77::hpevd(p.jobz, p.uplo, p.n, p.ap, w, p.z, p.ldz, work, given.work, rwork, given.rwork, iwork,
                 given.iwork, info);
      needed.rwork = max(needed.rwork, static_cast<Index>(rwork[0]));
    } else {
      f77::spevd(p.jobz, p.uplo, p.n, p.ap, w, p.z, p.ldz, work, given.work, iwork, given.iwork, info);
    }
    needed.work = max(needed.work, static_cast<Index>(real(work[0])));
    needed.iwork = max(needed.iwork, iwork[0]);
    return p.vectors_found(info);
  });
  answer();
}

/// All eigenvalues ('A'), those in (vl, vu] ('V'), or the il-th to the iu-th ('I').
template <Real R>
struct Selection {
  char range;
  R vl, vu;
  Index il, iu;
  R abstol;
};

/// By bisection and inverse iteration. Real elements have no RWORK.
template <Scalar T>
void selected(const Problem<T>& p, const Selection<RealOf<T>>& s, Index& m, RealOf<T>* w, T* work,
              [[maybe_unused]] RealOf<T>* rwork, Index* iwork, Index* ifail, Index& info) {
  bool by_value = lsame(s.range, 'V'), by_index = lsame(s.range, 'I');
  if (Index bad = first_illegal({{1, p.bad_type()},
                                 {2, p.bad_job()},
                                 {3, !by_value && !by_index && !lsame(s.range, 'A')},
                                 {4, p.bad_uplo()},
                                 {5, p.n < 0},
                                 {9, by_value && p.n > 0 && s.vu <= s.vl},
                                 {10, by_index && s.il < 1},
                                 {11, by_index && (s.iu < min(p.n, s.il) || s.iu > p.n)},
                                 {16, p.bad_ldz()}}))
    return report<T>(is_complex<T> ? "HPGVX" : "SPGVX", bad, info);
  m = 0;
  solve_generalized(p, info, -6, [&] {
    if constexpr (is_complex<T>) {
      f77::hpevx(p.jobz, s.range, p.uplo, p.n, p.ap, s.vl, s.vu, s.il, s.iu, s.abstol, m, w, p.z, p.ldz, work,
                 rwork, iwork, ifail, info);
    } else {
      f77::spevx(p.jobz, s.range, p.uplo, p.n, p.ap, s.vl, s.vu, s.il, s.iu, s.abstol, m, w, p.z, p.ldz, work,
                 iwork, ifail, info);
    }
    if (p.wants_vectors() && info > 0) m = info - 1;
    return m;
  });
}

}  // namespace

namespace entry {

template <Real T>
void spgv(Index itype, char jobz, char uplo, Index n, T* ap, T* bp, T* w, T* z, Index ldz, T* work,
          Index& info) {
  all_by_qr<T>({itype, jobz, uplo, n, ap, bp, z, ldz}, w, work, nullptr, info);
}

template <Scalar T>
void hpgv(Index itype, char jobz, char uplo, Index n, T* ap, T* bp, RealOf<T>* w, T* z, Index ldz, T* work,
          RealOf<T>* rwork, Index& info) {
  all_by_qr<T>({itype, jobz, uplo, n, ap, bp, z, ldz}, w, work, rwork, info);
}

template <Real T>
void spgvd(Index itype, char jobz, char uplo, Index n, T* ap, T* bp, T* w, T* z, Index ldz, T* work,
           Index lwork, Index* iwork, Index liwork, Index& info) {
  all_by_division<T>({itype, jobz, uplo, n, ap, bp, z, ldz}, w, work, nullptr, iwork,
                     {.work = lwork, .iwork = liwork}, info);
}

template <Scalar T>
void hpgvd(Index itype, char jobz, char uplo, Index n, T* ap, T* bp, RealOf<T>* w, T* z, Index ldz, T* work,
           Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork, Index& info) {
  all_by_division<T>({itype, jobz, uplo, n, ap, bp, z, ldz}, w, work, rwork, iwork, {lwork, lrwork, liwork},
                     info);
}

template <Real T>
void spgvx(Index itype, char jobz, char range, char uplo, Index n, T* ap, T* bp, T vl, T vu, Index il,
           Index iu, T abstol, Index& m, T* w, T* z, Index ldz, T* work, Index* iwork, Index* ifail,
           Index& info) {
  selected<T>({itype, jobz, uplo, n, ap, bp, z, ldz}, {range, vl, vu, il, iu, abstol}, m, w, work, nullptr,
              iwork, ifail, info);
}

template <Scalar T>
void hpgvx(Index itype, char jobz, char range, char uplo, Index n, T* ap, T* bp, RealOf<T> vl, RealOf<T> vu,
           Index il, Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w, T* z, Index ldz, T* work,
           RealOf<T>* rwork, Index* iwork, Index* ifail, Index& info) {
  selected<T>({itype, jobz, uplo, n, ap, bp, z, ldz}, {range, vl, vu, il, iu, abstol}, m, w, work, rwork,
              iwork, ifail, info);
}

VORN_INSTANTIATE_REAL(spgv);
VORN_INSTANTIATE_REAL(spgvd);
VORN_INSTANTIATE_REAL(spgvx);
VORN_INSTANTIATE_COMPLEX(hpgv);
VORN_INSTANTIATE_COMPLEX(hpgvd);
VORN_INSTANTIATE_COMPLEX(hpgvx);

}  // namespace entry
}  // namespace vorn::lapack
