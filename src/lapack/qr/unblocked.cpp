// The unblocked LQ, QL and RQ factorisations of real matrices, and the generation of LQ's Q: the reference
// routines' steps, one reflector at a time, on the matrix directly.
#include "blas/blas.h"
#include "frame/errors.h"
#include "lapack/qr/entries.h"
#include "lapack/qr/reflector.h"

namespace vorn::lapack {
namespace {

/// The checks of the factorisations, with the error's position.
Index first_illegal_factor(Index m, Index n, Index lda) {
  return first_illegal({{1, m < 0}, {2, n < 0}, {4, lda < max(1, m)}});
}

/// Runs `step` with the element at A(i, j) set to 1, and puts it back.
template <Real R>
void with_unit_at(Matrix<R> a, Index i, Index j, auto step) {
  const R kept = a(i, j);
  a(i, j) = 1;
  step();
  a(i, j) = kept;
}

/// QL, with the reflectors along columns, or RQ, along rows: from the last, each ending in its unit element
/// at the bottom right of what remains.
template <Real R>
void factor_backwards(bool rows, const char* stem, Index m, Index n, R* a_data, Index lda, R* tau, R* work,
                      Index& info) {
  if (Index bad = first_illegal_factor(m, n, lda)) return report<R>(stem, bad, info);
  info = 0;
  const Matrix<R> a{a_data, m, n, lda};
  const Index k = min(m, n);
  for (Index i = k - 1; i >= 0; --i) {
    const Index row = m - k + i, col = n - k + i;
    const Vector<R> v = rows ? a.row(row)({0, col + 1}) : a.col(col)({0, row + 1});
    tau[i] = qr::generate_reflector(a(row, col), v({0, v.size() - 1}));
    const Matrix<R> c = rows ? a({0, row}, {0, col + 1}) : a({0, row + 1}, {0, col});
    with_unit_at(a, row, col,
                 [&] { qr::apply_reflector<R>(rows ? Side::right : Side::left, v, tau[i], c, work); });
  }
}

/// The LQ, QL and RQ factors' reflectors, applied to C one at a time by the reference's steps.
enum class Stored { lq, ql, rq };

template <Real R>
void multiply(Stored stored, const char* stem, char side_letter, char trans, Index m, Index n, Index k,
              const R* a_data, Index lda, const R* tau, R* c_data, Index ldc, R* work, Index& info) {
  const auto side = option<Side>(side_letter);
  const bool left = side == Side::left, notran = lsame(trans, 'N');
  const Index nq = left ? m : n;
  if (Index bad = first_illegal({{1, !legal(side)},
                                 {2, !notran && !lsame(trans, 'T')},
                                 {3, m < 0},
                                 {4, n < 0},
                                 {5, k < 0 || k > nq},
                                 {7, lda < max(1, stored == Stored::ql ? nq : k)},
                                 {10, ldc < max(1, m)}}))
    return report<R>(stem, bad, info);
  info = 0;
  if (m == 0 || n == 0 || k == 0) return;
  // A is put back as it was: only the unit element of each reflector is set while it is applied.
  const Matrix<R> a{const_cast<R*>(a_data), stored == Stored::ql ? nq : k, stored == Stored::ql ? k : nq,
                    lda};
  const Matrix<R> c{c_data, m, n, ldc};
  // Q is H(k)·...·H(1) for LQ and QL, and H(1)·...·H(k) for RQ.
  const bool ascending = (left == notran) == (stored != Stored::rq);
  for (Index step = 0; step < k; ++step) {
    const Index i = ascending ? step : k - 1 - step;
    if (stored == Stored::lq) {
      const Matrix<R> reached = left ? c({i, m}, all) : c(all, {i, n});
      with_unit_at(a, i, i, [&] { qr::apply_reflector<R>(side, a.row(i)({i, nq}), tau[i], reached, work); });
    } else {
      const Index last = nq - k + i;
      const Matrix<R> reached = left ? c({0, last + 1}, all) : c(all, {0, last + 1});
      const bool column = stored == Stored::ql;
      const Vector<R> v = column ? a.col(i)({0, last + 1}) : a.row(i)({0, last + 1});
      with_unit_at(a, column ? last : i, column ? i : last,
                   [&] { qr::apply_reflector<R>(side, v, tau[i], reached, work); });
    }
  }
}

}  // namespace

template <Real R>
void entry::gelq2(Index m, Index n, R* a_data, Index lda, R* tau, R* work, Index& info) {
  if (Index bad = first_illegal_factor(m, n, lda)) return report<R>("GELQ2", bad, info);
  info = 0;
  const Matrix<R> a{a_data, m, n, lda};
  for (Index i = 0; i < min(m, n); ++i) {
    const Vector<R> row = a.row(i);
    tau[i] = qr::generate_reflector(n - i, a(i, i), &a(i, min(i + 1, n - 1)), lda);
    if (i + 1 == m) break;
    with_unit_at(a, i, i, [&] {
      qr::apply_reflector<R>(Side::right, row({i, n}), tau[i], a({i + 1, m}, {i, n}), work);
    });
  }
}

template <Real R>
void entry::geql2(Index m, Index n, R* a, Index lda, R* tau, R* work, Index& info) {
  factor_backwards(false, "GEQL2", m, n, a, lda, tau, work, info);
}

template <Real R>
void entry::gerq2(Index m, Index n, R* a, Index lda, R* tau, R* work, Index& info) {
  factor_backwards(true, "GERQ2", m, n, a, lda, tau, work, info);
}

template <Real R>
void entry::orgl2(Index m, Index n, Index k, R* a_data, Index lda, const R* tau, R* work, Index& info) {
  if (Index bad = first_illegal({{1, m < 0}, {2, n < m}, {3, k < 0 || k > m}, {5, lda < max(1, m)}}))
    return report<R>("ORGL2", bad, info);
  info = 0;
  if (m <= 0) return;
  const Matrix<R> a{a_data, m, n, lda};
  // The rows past the k reflectors start as those of the unit matrix.
  if (k < m)
    for (Index j = 0; j < n; ++j) {
      std::fill_n(&a(k, j), m - k, R(0));
      if (j >= k && j < m) a(j, j) = 1;
    }
  for (Index i = k - 1; i >= 0; --i) {
    if (i + 1 < n) {
      const Vector<R> row = a.row(i);
      if (i + 1 < m) {
        a(i, i) = 1;
        qr::apply_reflector<R>(Side::right, row({i, n}), tau[i], a({i + 1, m}, {i, n}), work);
      }
      blas::scal<R>(-tau[i], row({i + 1, n}));
    }
    a(i, i) = 1 - tau[i];
    for (Index l = 0; l < i; ++l) a(i, l) = 0;
  }
}

template <Real R>
void entry::orml2(char side, char trans, Index m, Index n, Index k, const R* a, Index lda, const R* tau, R* c,
                  Index ldc, R* work, Index& info) {
  multiply(Stored::lq, "ORML2", side, trans, m, n, k, a, lda, tau, c, ldc, work, info);
}

template <Real R>
void entry::orm2l(char side, char trans, Index m, Index n, Index k, const R* a, Index lda, const R* tau, R* c,
                  Index ldc, R* work, Index& info) {
  multiply(Stored::ql, "ORM2L", side, trans, m, n, k, a, lda, tau, c, ldc, work, info);
}

template <Real R>
void entry::ormr2(char side, char trans, Index m, Index n, Index k, const R* a, Index lda, const R* tau, R* c,
                  Index ldc, R* work, Index& info) {
  multiply(Stored::rq, "ORMR2", side, trans, m, n, k, a, lda, tau, c, ldc, work, info);
}

VORN_INSTANTIATE_REAL(entry::orml2);
VORN_INSTANTIATE_REAL(entry::orm2l);
VORN_INSTANTIATE_REAL(entry::ormr2);
VORN_INSTANTIATE_REAL(entry::gelq2);
VORN_INSTANTIATE_REAL(entry::geql2);
VORN_INSTANTIATE_REAL(entry::gerq2);
VORN_INSTANTIATE_REAL(entry::orgl2);

}  // namespace vorn::lapack
