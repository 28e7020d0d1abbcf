// xPBTRS, xPPTRS, xTBTRS and xTPTRS.
#include "frame/errors.h"
#include "lapack/solve/entries.h"
#include "lapack/solve/solve.h"

namespace vorn::lapack {
namespace {

// Solves A·X = B from the Cholesky factor of A, with two triangular solves in place. The second
// works on what the first left in `b`, so the order that `cholesky_solves` gives for `uplo`
// matters. The diagonal is not tested for zeros here.
template <Scalar T>
void solve_cholesky(const Stored<T>& factor, Matrix<T> b) {
  for (Op op : cholesky_solves(factor.uplo)) solve_columns(factor, op, b);
}

/// Solves unless A is singular. Returns the position, from 1, of the first zero on its diagonal, or 0.
template <Scalar T>
Index solve_if_regular(const Stored<T>& a, Op op, Matrix<T> b) {
  // A unit diagonal is taken as ones whatever is stored, so only a non-unit one is scanned. The
  // scan ends before `b` is touched: a diagonal of 3, 0, 0 returns 2 and leaves `b` as it was.
  if (a.diag() == Diag::non_unit)
    for (Index j = 0; j < a.n; ++j)
      if (abs1(a.column(j)[j]) == 0) return j + 1;
  solve_columns(a, op, b);
  return 0;
}

}  // namespace

namespace entry {

template <Scalar T>
void pbtrs(char uplo_letter, Index n, Index kd, Index nrhs, const T* ab, Index ldab, T* b, Index ldb,
           Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  // Each number is the argument's position in the call. A column of the band holds kd + 1
  // elements, so kd = 2 needs ldab >= 3; ldb must be at least 1 even when n is 0.
  if (Index bad = first_illegal(
          {{1, !legal(uplo)}, {2, n < 0}, {3, kd < 0}, {4, nrhs < 0}, {6, ldab <= kd}, {8, ldb < max(1, n)}}))
    return report<T>("PBTRS", bad, info);
  info = 0;
  // The factor is passed as a non-unit triangle, so its stored diagonal takes part in the solves.
  solve_cholesky(band_triangle(Structure::triangular, uplo, ab, n, kd, ldab), {b, n, nrhs, ldb});
}

template <Scalar T>
void pptrs(char uplo_letter, Index n, Index nrhs, const T* ap, T* b, Index ldb, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  if (Index bad = first_illegal({{1, !legal(uplo)}, {2, n < 0}, {3, nrhs < 0}, {6, ldb < max(1, n)}}))
    return report<T>("PPTRS", bad, info);
  info = 0;
  // Packed columns have no leading dimension: in an upper factor column 2 starts at ap[3], its
  // diagonal at ap[5].
  solve_cholesky(packed_triangle(Structure::triangular, uplo, ap, n), {b, n, nrhs, ldb});
}

template <Scalar T>
void tbtrs(char uplo_letter, char trans, char diag_letter, Index n, Index kd, Index nrhs, const T* ab,
           Index ldab, T* b, Index ldb, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  auto op = option<Op>(trans);
  auto diag = option<Diag>(diag_letter);
  if (Index bad = first_illegal({{1, !legal(uplo)},
                                 {2, !legal(op)},
                                 {3, !legal(diag)},
                                 {4, n < 0},
                                 {5, kd < 0},
                                 {6, nrhs < 0},
                                 {8, ldab <= kd},
                                 {10, ldb < max(1, n)}}))
    return report<T>("TBTRS", bad, info);
  // A positive `info` means a singular matrix, with `b` unchanged.
  info = solve_if_regular(band_triangle(triangular(diag), uplo, ab, n, kd, ldab), op, {b, n, nrhs, ldb});
}

template <Scalar T>
void tptrs(char uplo_letter, char trans, char diag_letter, Index n, Index nrhs, const T* ap, T* b, Index ldb,
           Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  auto op = option<Op>(trans);
  auto diag = option<Diag>(diag_letter);
  if (Index bad = first_illegal({{1, !legal(uplo)},
                                 {2, !legal(op)},
                                 {3, !legal(diag)},
                                 {4, n < 0},
                                 {5, nrhs < 0},
                                 {8, ldb < max(1, n)}}))
    return report<T>("TPTRS", bad, info);
  // With n = 3 and a lower non-unit triangle, a first zero at ap[3], the second diagonal element,
  // gives info = 2.
  info = solve_if_regular(packed_triangle(triangular(diag), uplo, ap, n), op, {b, n, nrhs, ldb});
}

VORN_INSTANTIATE(pbtrs);
VORN_INSTANTIATE(pptrs);
VORN_INSTANTIATE(tbtrs);
VORN_INSTANTIATE(tptrs);

}  // namespace entry
}  // namespace vorn::lapack
