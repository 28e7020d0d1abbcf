/*
 * Forms a product of absolute values through a row view, which hides how the matrix is stored. The
 * entry routines decode their option code, report the first illegal argument by its position and
 * leave y untouched in that case. Otherwise they wrap the arrays in views and share one kernel. It
 * gathers a block of rows in local sums and writes that part of y once the block's elements are
 * visited.
 */
#include "xblas/abs_product.h"

#include <array>

#include "frame/checked.h"
#include "frame/errors.h"
#include "xblas/codes.h"
#include "xblas/elementwise.h"

namespace vorn::xblas {

// The output must not overlap x, since later blocks still read x after earlier ones have written
// y.
template <Scalar T>
void abs_product(RealOf<T> alpha, const RowView<T>& a, Vector<const T> x, RealOf<T> beta, Vector<RealOf<T>> y,
                 RealOf<T> margin) {
  using R = RealOf<T>;
  // With alpha 0 and beta 1, y keeps its signs and gets no margin.
  if (a.rows == 0 || a.cols == 0 || (alpha == 0 && beta == 1)) return;
  for (Block block : blocks(a.rows, rows_per_visit)) {
    const Range rows = block.head;
    const Vector<R> out = y(rows);
    std::array<R, rows_per_visit> sum;
    std::array<bool, rows_per_visit> has_term;
    for (Index k = 0; k < rows.size(); ++k) {
      // With beta 0 the old y is never read, so a NaN in it cannot spread.
      const R start = beta == 0 ? 0 : out[k];
      has_term[k] = start != 0;
      sum[k] = has_term[k] ? beta * std::abs(start) : start;
    }
    if (alpha != 0)
      for_each_stored(a, rows, [&](Index i, Index j, T element) {
        const R size_of_x = abs1(x[j]), size = abs1(element);
        sum[i - rows.first] += alpha * size_of_x * size;
        // The factors are tested, not their product: 1e-200 times 1e-200 underflows to 0 in double
        // precision, yet the row still counts as nonzero and gets the margin.
        if (size_of_x != 0 && size != 0) has_term[i - rows.first] = true;
      });
    // A negative alpha or beta can make the sum negative, so the margin takes its sign: -3 becomes
    // -3 - margin.
    for (Index k = 0; k < rows.size(); ++k)
      out[k] = has_term[k] ? sum[k] + (sum[k] < 0 ? -margin : margin) : sum[k];
  }
}

namespace entry {

template <Scalar T>
void la_geamv(Index trans, Index m, Index n, RealOf<T> alpha, const T* a, Index lda, const T* x, Index incx,
              RealOf<T> beta, RealOf<T>* y, Index incy) {
  const Op op = op_from_code(trans);
  if (Index bad = first_illegal(
          {{1, !legal(op)}, {2, m < 0}, {3, n < 0}, {6, lda < max(1, m)}, {8, incx == 0}, {11, incy == 0}}))
    return report<T>("LA_GEAMV ", bad);
  // Lengths come from the view because a transposition swaps them: for m = 2 and n = 3, x then has
  // 2 elements and y has 3.
  const auto view = full_rows(a, m, n, lda).under(op);
  abs_product(alpha, view, strided(x, view.cols, incx), beta, strided(y, view.rows, incy),
              underflow_margin<T>(n));
}

template <Scalar T>
void la_gbamv(Index trans, Index m, Index n, Index kl, Index ku, RealOf<T> alpha, const T* ab, Index ldab,
              const T* x, Index incx, RealOf<T> beta, RealOf<T>* y, Index incy) {
  const Op op = op_from_code(trans);
  // A band column takes kl + ku + 1 places, so kl = 1 and ku = 2 need ldab of at least 4.
  if (Index bad = first_illegal({{1, !legal(op)},
                                 {2, m < 0},
                                 {3, n < 0},
                                 {4, illegal_bandwidth<T>(kl, m)},
                                 {5, illegal_bandwidth<T>(ku, n)},
                                 {8, Size(ldab) <= Size(kl) + ku},
                                 {10, incx == 0},
                                 {13, incy == 0}}))
    return report<T>("LA_GBAMV ", bad);
  const auto view = band_rows(ab, m, n, kl, ku, ldab).under(op);
  abs_product(alpha, view, strided(x, view.cols, incx), beta, strided(y, view.rows, incy),
              underflow_margin<T>(n));
}

template <Scalar T, bool Hermitian>
void la_syamv(Index uplo, Index n, RealOf<T> alpha, const T* a, Index lda, const T* x, Index incx,
              RealOf<T> beta, RealOf<T>* y, Index incy) {
  const Uplo triangle = uplo_from_code(uplo);
  if (Index bad = first_illegal(
          {{1, !legal(triangle)}, {2, n < 0}, {5, lda < max(1, n)}, {7, incx == 0}, {10, incy == 0}})) {
    // ZLA_SYAMV alone reports under a name that is not its own.
    if (!Hermitian && std::same_as<T, Complex64>) return report("DSYMV ", bad);
    return report<T>(Hermitian ? "LA_HEAMV " : "LA_SYAMV ", bad);
  }
  // The symmetric structure serves Hermitian matrices too, as conjugation does not change the size
  // of an element.
  abs_product(alpha, mirrored_rows(Structure::symmetric, triangle, a, n, lda), strided(x, n, incx), beta,
              strided(y, n, incy), underflow_margin<T>(n));
}

VORN_INSTANTIATE(la_geamv);
VORN_INSTANTIATE(la_gbamv);
VORN_INSTANTIATE(la_syamv, false);
VORN_INSTANTIATE_COMPLEX(la_syamv, true);

}  // namespace entry

VORN_INSTANTIATE(abs_product);

}  // namespace vorn::xblas
