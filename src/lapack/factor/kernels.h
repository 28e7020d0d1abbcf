// The unblocked work of the factorisations. None of it fuses, and an element loses its products one after
// another in the order of the columns. Rows, columns and INFO are those of the whole matrix.
#pragma once

#include "lapack/factor/band.h"

namespace vorn::lapack {

/// Factors the columns `panel` from the diagonal down, with real elements. The interchanges reach no other
/// column.
template <Real T, class Isa>
Index getf2(Matrix<T> a, Range panel, Index* ipiv);

/// Chooses the pivot of column j, brings it to the diagonal in that column alone, and forms the multipliers.
template <Scalar T, class Isa>
Index band_pivot(Band<T> a, Index j, Index* ipiv);

/// Elimination step j on the columns of `b`: rows j and `pivot` - 1 are exchanged, and the rows below j lose
/// their `multipliers` times row j.
template <Scalar T, class Isa>
void band_update(Index j, Index pivot, Vector<const T> multipliers, Matrix<T> b);

/// Factors the columns `panel` in the band. Below its diagonal `l`, which covers `a.rows_of(panel)`, receives
/// the multipliers as a dense LU would leave them: with the later interchanges applied, and zeros elsewhere.
template <Scalar T, class Isa>
Index band_panel(Band<T> a, Range panel, Index* ipiv, Matrix<T> l);

/// The largest order whose real Cholesky factors are taken apart from the library's products. Up to it, no
/// product of a column has enough terms for the library to cut it into shares, which would change its sums.
inline constexpr Index potf2_direct_order = 128;

/// y = (y - A·x)·r for an m × n A of at most `potf2_direct_order` columns, x with increment `incx`, adding
/// each row's terms as the library's matrix-vector kernel does. Real, the columns go in panels of eight,
/// four, two and one, and in a panel of four or eight each four columns add their even members before the
/// sum so far and their odd ones after it; but in single precision the rows of whole runs of four add them in
/// order. Complex, A times conj(x) is subtracted, the columns one after another. The pieces of the views come
/// apart, in registers: a matrix passed whole waits on its copy in memory.
template <Scalar T, class Isa>
void subtract_products(Index m, Index n, const T* a, Index lda, const T* x, Index incx, T* y, RealOf<T> r);

/// y = ((-1)·Aᵀ·conj(x) + 1·y)·r for a complex m × n A of at most `potf2_direct_order` rows, y with increment
/// `incy`, each column's products added in order from zero, each product, sum and scaling rounded as the
/// library's complex arithmetic rounds them. So the transposed matrix-vector kernel adds every column in
/// double precision, and in single precision those of fewer than eight rows.
template <Scalar T, class Isa>
void subtract_sums(Index m, Index n, const T* a, Index lda, const T* x, T* y, Index incy, RealOf<T> r);

/// y = (y - Aᵀ·x)·r for a real single m × n A, y with increment `incy`, each column's products added in order
/// from zero, as the library's transposed matrix-vector kernel adds them.
template <class Isa>
void subtract_column_sums(Index m, Index n, const float* a, Index lda, const float* x, float* y, Index incy,
                          float r);

}  // namespace vorn::lapack
