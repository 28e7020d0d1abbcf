// The least squares drivers xGELSS, xGELSD and the real xGELSY are the reference's but for the calls that it
// gets wrong:
// - xGELSS with no right-hand sides still multiplies a first column of B by the right singular vectors,
//   reading and writing N elements where the caller has none. Its copy calls the functions below in place of
//   xGEMV and xCOPY, which do nothing to a B that has no columns.
// - xGELSD with no right-hand sides hands them to xLALSD, which refuses them. Its copy calls the function
//   below instead, which then has xLALSD solve for one column of zeros in memory of its own, so that the
//   singular values and the rank come out as with any other count.
// - The real xGELSY lets through an LWORK below its stated minimum, max(MN + 3N + 1, 2MN + NRHS), with which
//   xGEQP3 refuses its share and the driver goes on with what is not there. Such an LWORK is refused here,
//   in its position, as the complex drivers refuse theirs.
// - xGELS, xGELSY, xGELSX, xGELSS and xGELSD scale A by its norm, and an infinite norm scales it by 0:
//   xGELSD then ends the program through an inner routine's report of an illegal argument, and the others
//   return NaN as a success. They report an A that holds an Inf or a NaN as an illegal argument without a
//   message, INFO = -5 from xGELS and -4 from the others, and leave A, B and JPVT as they were.
// Every other bit is the reference's.
#include <utility>

#include "f77/blas1.h"
#include "f77/blas2.h"
#include "f77/least_squares.h"
#include "frame/errors.h"
#include "frame/workspace.h"
#include "lapack/finite.h"
#include "lapack/precision.h"
#include "lapack/solve/entries.h"

extern "C" {
decltype(vorn::f77::sgelss_) gelss_reference_sgelss;
decltype(vorn::f77::dgelss_) gelss_reference_dgelss;
decltype(vorn::f77::cgelss_) gelss_reference_cgelss;
decltype(vorn::f77::zgelss_) gelss_reference_zgelss;
decltype(vorn::f77::sgelsd_) gelsd_reference_sgelsd;
decltype(vorn::f77::dgelsd_) gelsd_reference_dgelsd;
decltype(vorn::f77::cgelsd_) gelsd_reference_cgelsd;
decltype(vorn::f77::zgelsd_) gelsd_reference_zgelsd;
decltype(vorn::f77::sgelsy_) gelsy_reference_sgelsy;
decltype(vorn::f77::dgelsy_) gelsy_reference_dgelsy;
decltype(vorn::f77::cgelsy_) gelsy_reference_cgelsy;
decltype(vorn::f77::zgelsy_) gelsy_reference_zgelsy;
decltype(vorn::f77::sgels_) gels_reference_sgels;
decltype(vorn::f77::dgels_) gels_reference_dgels;
decltype(vorn::f77::cgels_) gels_reference_cgels;
decltype(vorn::f77::zgels_) gels_reference_zgels;
decltype(vorn::f77::sgelsx_) gels_reference_sgelsx;
decltype(vorn::f77::dgelsx_) gels_reference_dgelsx;
decltype(vorn::f77::cgelsx_) gels_reference_cgelsx;
decltype(vorn::f77::zgelsx_) gels_reference_zgelsx;
}

namespace vorn::lapack {
namespace {

/// The B of the xGELSS that runs on this thread, if it has no columns; it may be null.
struct ColumnlessB {
  bool active = false;
  const void* b = nullptr;

  bool is(const void* x) const { return active && x == b; }
};

thread_local ColumnlessB columnless;

/// Makes the copies of xGELSS that run while it lives leave B alone if it has no columns.
class Columns {
 public:
  Columns(const void* b, Index nrhs) : outer_(std::exchange(columnless, {nrhs == 0, b})) {}
  Columns(const Columns&) = delete;
  Columns& operator=(const Columns&) = delete;
  ~Columns() { columnless = outer_; }

 private:
  ColumnlessB outer_;
};

template <Scalar T>
void product(const char* trans, const Index* m, const Index* n, const T* alpha, const T* a, const Index* lda,
             const T* x, const Index* incx, const T* beta, T* y, const Index* incy) {
  if (columnless.is(x) || columnless.is(y)) return;
  f77::gemv(*trans, *m, *n, *alpha, a, *lda, x, *incx, *beta, y, *incy);
}

template <Scalar T>
void copy(const Index* n, const T* x, const Index* incx, T* y, const Index* incy) {
  if (columnless.is(x) || columnless.is(y)) return;
  f77::copy(*n, x, *incx, y, *incy);
}

/// The levels of xLALSD's tree for order n, or more.
Index levels(Index n, Index smlsiz) {
  Index levels = 1;
  for (Index q = n / (smlsiz + 1); q > 0; q /= 2) ++levels;
  return levels;
}

/// xLALSD, which with no right-hand sides solves for one column of zeros. Its INFO is the driver's, which
/// then reports WORK if the memory for that cannot be had.
template <Scalar T>
void solve_bidiagonal(const char* uplo, const Index* smlsiz, const Index* n, const Index* nrhs, RealOf<T>* d,
                      RealOf<T>* e, T* b, const Index* ldb, const RealOf<T>* rcond, Index* rank, T* work,
                      RealOf<T>* rwork, Index* iwork, Index* info) {
  const auto lalsd = [&](Index columns, T* b, Index ldb, T* work, RealOf<T>* rwork) {
    if constexpr (is_complex<T>)
      f77::lalsd(*uplo, *smlsiz, *n, columns, d, e, b, ldb, *rcond, *rank, work, rwork, iwork, *info);
    else
      f77::lalsd(*uplo, *smlsiz, *n, columns, d, e, b, ldb, *rcond, *rank, work, iwork, *info);
  };
  if (*nrhs != 0 || *n < 1 || *smlsiz < 0) return lalsd(*nrhs, b, *ldb, work, rwork);
  // The sizes that xLALSD states for one right-hand side, with a tree at least as deep as its own.
  const Index order = *n, small = *smlsiz, tree = levels(order, small);
  const Index work_count =
      is_complex<T> ? order : order * (9 + 2 * small + 8 * tree + 1) + (small + 1) * (small + 1);
  const Index rwork_count = is_complex<T> ? (10 + 2 * small + 8 * tree) * order + 3 * small +
                                                max((small + 1) * (small + 1), 2 * order + 2)
                                          : 0;
  Workspace<T> column(order), scratch(work_count);
  Workspace<RealOf<T>> real_scratch(rwork_count);
  if (!column || !scratch || !real_scratch) return report<T>("GELSD", 11, *info);
  for (Index i = 0; i < order; ++i) column[i] = T(0);
  lalsd(1, column.data(), order, scratch.data(), real_scratch.data());
}

template <Scalar T>
auto gelss_reference() {
  return in_precision<T>(gelss_reference_sgelss, gelss_reference_dgelss, gelss_reference_cgelss,
                         gelss_reference_zgelss);
}

template <Scalar T>
auto gelsd_reference() {
  return in_precision<T>(gelsd_reference_sgelsd, gelsd_reference_dgelsd, gelsd_reference_cgelsd,
                         gelsd_reference_zgelsd);
}

/// Refuses an m×n A that holds an Inf or a NaN as `failure`, as refuse_non_finite does, and keeps the
/// caller's n elements of JPVT, which the run on zeros would overwrite (without memory to keep them in, the
/// other arguments are not checked); gives false for a finite A.
template <Scalar T>
bool refused_with_pivots(Index& info, Index failure, Index m, Index n, const T* a, Index lda, Index nrhs,
                         Index ldb, Index* jpvt, Index lwork, auto call) {
  if (lwork == work_query || !holds_non_finite('A', m, n, a, lda)) return false;
  Workspace<Index> pivots(max(n, 1));
  if (!pivots) {
    info = failure;
    return true;
  }
  std::copy_n(jpvt, n, pivots.data());
  refuse_non_finite<T>(info, failure, lwork, lda * n, ldb * nrhs, call);
  std::copy_n(pivots.data(), n, jpvt);
  return true;
}

/// xGELSX; RWORK is the complex one's.
template <Scalar T>
void gelsx(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, Index* jpvt, RealOf<T> rcond,
           Index& rank, T* work, RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* rhs) {
    // It has no query: what would be one, without memory for the zeros, checks nothing.
    if (lwork == work_query) {
      info = 0;
      return;
    }
    auto& driver = in_precision<T>(gels_reference_sgelsx, gels_reference_dgelsx, gels_reference_cgelsx,
                                   gels_reference_zgelsx);
    if constexpr (is_complex<T>)
      driver(&m, &n, &nrhs, data ? data : a, &lda, rhs ? rhs : b, &ldb, jpvt, &rcond, &rank, work, rwork,
             &info);
    else
      driver(&m, &n, &nrhs, data ? data : a, &lda, rhs ? rhs : b, &ldb, jpvt, &rcond, &rank, work, &info);
  };
  if (refused_with_pivots<T>(info, -4, m, n, a, lda, nrhs, ldb, jpvt, 0, call)) return;
  call(0, nullptr, nullptr);
}

}  // namespace

template <Scalar T>
void entry::gels(char trans, Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, T* work,
                 Index lwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* rhs) {
    in_precision<T>(gels_reference_sgels, gels_reference_dgels, gels_reference_cgels, gels_reference_zgels)(
        &trans, &m, &n, &nrhs, data ? data : a, &lda, rhs ? rhs : b, &ldb, work, &lwork, &info, 1);
  };
  after_checks(
      info, {lwork}, min(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -5, lwork, lda * n, ldb * nrhs, call); });
}

template <Real T>
void entry::real_gelsx(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, Index* jpvt, T rcond,
                       Index& rank, T* work, Index& info) {
  gelsx(m, n, nrhs, a, lda, b, ldb, jpvt, rcond, rank, work, nullptr, info);
}

template <Scalar T>
void entry::complex_gelsx(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, Index* jpvt,
                          RealOf<T> rcond, Index& rank, T* work, RealOf<T>* rwork, Index& info) {
  gelsx(m, n, nrhs, a, lda, b, ldb, jpvt, rcond, rank, work, rwork, info);
}

template <Real T>
void entry::real_gelss(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, T* s, T rcond,
                       Index& rank, T* work, Index lwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* rhs) {
    T* x = rhs ? rhs : b;
    const Columns columns(x, nrhs);
    gelss_reference<T>()(&m, &n, &nrhs, data ? data : a, &lda, x, &ldb, s, &rcond, &rank, work, &lwork,
                         &info);
  };
  after_checks(
      info, {lwork}, min(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -4, lwork, lda * n, ldb * nrhs, call); });
}

template <Scalar T>
void entry::complex_gelss(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, RealOf<T>* s,
                          RealOf<T> rcond, Index& rank, T* work, Index lwork, RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* rhs) {
    T* x = rhs ? rhs : b;
    const Columns columns(x, nrhs);
    gelss_reference<T>()(&m, &n, &nrhs, data ? data : a, &lda, x, &ldb, s, &rcond, &rank, work, &lwork, rwork,
                         &info);
  };
  after_checks(
      info, {lwork}, min(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -4, lwork, lda * n, ldb * nrhs, call); });
}

template <Real T>
void entry::real_gelsd(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, T* s, T rcond,
                       Index& rank, T* work, Index lwork, Index* iwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* rhs) {
    gelsd_reference<T>()(&m, &n, &nrhs, data ? data : a, &lda, rhs ? rhs : b, &ldb, s, &rcond, &rank, work,
                         &lwork, iwork, &info);
  };
  after_checks(
      info, {lwork}, min(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -4, lwork, lda * n, ldb * nrhs, call); });
}

template <Scalar T>
void entry::complex_gelsd(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, RealOf<T>* s,
                          RealOf<T> rcond, Index& rank, T* work, Index lwork, RealOf<T>* rwork, Index* iwork,
                          Index& info) {
  auto call = [&](Index lwork, T* data, T* rhs) {
    gelsd_reference<T>()(&m, &n, &nrhs, data ? data : a, &lda, rhs ? rhs : b, &ldb, s, &rcond, &rank, work,
                         &lwork, rwork, iwork, &info);
  };
  after_checks(
      info, {lwork}, min(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -4, lwork, lda * n, ldb * nrhs, call); });
}

template <Real T>
void entry::real_gelsy(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, Index* jpvt, T rcond,
                       Index& rank, T* work, Index lwork, Index& info) {
  auto& gelsy = in_precision<T>(gelsy_reference_sgelsy, gelsy_reference_dgelsy, gelsy_reference_sgelsy,
                                gelsy_reference_dgelsy);
  auto call = [&](Index lwork, T* data, T* rhs) {
    T* x = data ? data : a;
    T* y = rhs ? rhs : b;
    const Index mn = min(m, n);
    if (lwork != work_query && mn > 0 && nrhs > 0 && lwork < mn + 3 * n + 1) {
      // The query checks the arguments before LWORK, and answers in WORK(1), as a refusal of LWORK does.
      Index query = work_query;
      gelsy(&m, &n, &nrhs, x, &lda, y, &ldb, jpvt, &rcond, &rank, work, &query, &info);
      if (info == 0) report<T>("GELSY", 12, info);
      return;
    }
    gelsy(&m, &n, &nrhs, x, &lda, y, &ldb, jpvt, &rcond, &rank, work, &lwork, &info);
  };
  // Without right-hand sides it takes a LWORK of 1, and reads nothing.
  after_checks(info, {lwork}, nrhs > 0 ? min(m, n) : 1, call,
               [&] { return refused_with_pivots<T>(info, -4, m, n, a, lda, nrhs, ldb, jpvt, lwork, call); });
}

template <Scalar T>
void entry::complex_gelsy(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, Index* jpvt,
                          RealOf<T> rcond, Index& rank, T* work, Index lwork, RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* rhs) {
    in_precision<T>(gelsy_reference_cgelsy, gelsy_reference_zgelsy, gelsy_reference_cgelsy,
                    gelsy_reference_zgelsy)(&m, &n, &nrhs, data ? data : a, &lda, rhs ? rhs : b, &ldb, jpvt,
                                            &rcond, &rank, work, &lwork, rwork, &info);
  };
  // Without right-hand sides it takes a LWORK of 1, and reads nothing.
  after_checks(info, {lwork}, nrhs > 0 ? min(m, n) : 1, call,
               [&] { return refused_with_pivots<T>(info, -4, m, n, a, lda, nrhs, ldb, jpvt, lwork, call); });
}

VORN_INSTANTIATE_REAL(entry::real_gelss);
VORN_INSTANTIATE_COMPLEX(entry::complex_gelss);
VORN_INSTANTIATE_REAL(entry::real_gelsd);
VORN_INSTANTIATE_COMPLEX(entry::complex_gelsd);
VORN_INSTANTIATE_REAL(entry::real_gelsy);
VORN_INSTANTIATE_COMPLEX(entry::complex_gelsy);
VORN_INSTANTIATE(entry::gels);
VORN_INSTANTIATE_REAL(entry::real_gelsx);
VORN_INSTANTIATE_COMPLEX(entry::complex_gelsx);

// What the drivers' copies call.
extern "C" {
void gelss_sgemv(const char* trans, const Index* m, const Index* n, const float* alpha, const float* a,
                 const Index* lda, const float* x, const Index* incx, const float* beta, float* y,
                 const Index* incy, std::size_t) {
  product(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
void gelss_dgemv(const char* trans, const Index* m, const Index* n, const double* alpha, const double* a,
                 const Index* lda, const double* x, const Index* incx, const double* beta, double* y,
                 const Index* incy, std::size_t) {
  product(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
void gelss_cgemv(const char* trans, const Index* m, const Index* n, const Complex32* alpha,
                 const Complex32* a, const Index* lda, const Complex32* x, const Index* incx,
                 const Complex32* beta, Complex32* y, const Index* incy, std::size_t) {
  product(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
void gelss_zgemv(const char* trans, const Index* m, const Index* n, const Complex64* alpha,
                 const Complex64* a, const Index* lda, const Complex64* x, const Index* incx,
                 const Complex64* beta, Complex64* y, const Index* incy, std::size_t) {
  product(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
void gelss_scopy(const Index* n, const float* x, const Index* incx, float* y, const Index* incy) {
  copy(n, x, incx, y, incy);
}
void gelss_dcopy(const Index* n, const double* x, const Index* incx, double* y, const Index* incy) {
  copy(n, x, incx, y, incy);
}
void gelss_ccopy(const Index* n, const Complex32* x, const Index* incx, Complex32* y, const Index* incy) {
  copy(n, x, incx, y, incy);
}
void gelss_zcopy(const Index* n, const Complex64* x, const Index* incx, Complex64* y, const Index* incy) {
  copy(n, x, incx, y, incy);
}
void gelsd_slalsd(const char* uplo, const Index* smlsiz, const Index* n, const Index* nrhs, float* d,
                  float* e, float* b, const Index* ldb, const float* rcond, Index* rank, float* work,
                  Index* iwork, Index* info, std::size_t) {
  solve_bidiagonal<float>(uplo, smlsiz, n, nrhs, d, e, b, ldb, rcond, rank, work, nullptr, iwork, info);
}
void gelsd_dlalsd(const char* uplo, const Index* smlsiz, const Index* n, const Index* nrhs, double* d,
                  double* e, double* b, const Index* ldb, const double* rcond, Index* rank, double* work,
                  Index* iwork, Index* info, std::size_t) {
  solve_bidiagonal<double>(uplo, smlsiz, n, nrhs, d, e, b, ldb, rcond, rank, work, nullptr, iwork, info);
}
void gelsd_clalsd(const char* uplo, const Index* smlsiz, const Index* n, const Index* nrhs, float* d,
                  float* e, Complex32* b, const Index* ldb, const float* rcond, Index* rank, Complex32* work,
                  float* rwork, Index* iwork, Index* info, std::size_t) {
  solve_bidiagonal<Complex32>(uplo, smlsiz, n, nrhs, d, e, b, ldb, rcond, rank, work, rwork, iwork, info);
}
void gelsd_zlalsd(const char* uplo, const Index* smlsiz, const Index* n, const Index* nrhs, double* d,
                  double* e, Complex64* b, const Index* ldb, const double* rcond, Index* rank,
                  Complex64* work, double* rwork, Index* iwork, Index* info, std::size_t) {
  solve_bidiagonal<Complex64>(uplo, smlsiz, n, nrhs, d, e, b, ldb, rcond, rank, work, rwork, iwork, info);
}
}

}  // namespace vorn::lapack
