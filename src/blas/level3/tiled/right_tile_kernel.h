// The product from the right by a single tile of alpha·A, with C as it lies.
#pragma once

#include "frame/views.h"

namespace vorn::blas::level3 {

/// C = beta·C + B·X, where X, of an order below the tile's, is alpha·A as the tile of the product from the
/// right holds it: x(k, j) is the tile's row j at step k. Each element of C sees the operations that the
/// tiles give it when the product is made turned, unfused, as it is for a tile short in its rows and its
/// depth: beta·C as the copy into a C tile forms it, the sums of the vector path for the columns before
/// `grouped` and those of the scalar path for the rest, and the copy back through a product by one. The rows
/// of C lie in the lanes of registers, with their real and imaginary parts side by side; at 256 bits one or
/// two rows past the whole registers of four, beside four of their columns at a time, lie with those columns
/// in the lanes.
template <class Isa>
void multiply_by_right_tile(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                            Complex32 beta, Matrix<Complex32> c);

/// The same, but from 12 columns on the vector path beside two registers of rows or more, those columns by
/// blocks of one register by three columns, whose twelve sums stay in registers, where the sixteen of two
/// registers by two columns spill: from the right by an order of 13 to 31 beside 8 to 90 rows, 1.03 to 1.16
/// times as fast (`CSYMM('R','U', 64,24, ...)` 1.10), and by an order below 13 no faster. So too from 8
/// columns beside 32 rows or more: by an order of 8 to 11 beside 32 to 127 rows 1.01–1.07 times as fast
/// (`CHEMM('R','U', 83,10, ...)` 1.06, `('R','U', 50,11, ...)` 1.07), but beside fewer up to 1.07 times as
/// long (`('R','L', 17,8, ...)`).
template <class Isa>
void multiply_by_right_tile_in_threes(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                                      Complex32 beta, Matrix<Complex32> c);

/// The same for an X of a tile's order or more, as the fused tiles make the product:
/// each tile of the depth begins its sums afresh from the element that the one before leaves, and its later
/// products are fused where no more than one of its rows, its columns and its steps falls short of a tile.
/// The columns of `x` lie in one tile of rows and the rows of `c` in one of columns: of those two,
/// `short_sides` fall short.
template <class Isa>
void multiply_by_right_tiles(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                             Complex32 beta, Matrix<Complex32> c, int short_sides);

/// to = the transpose of `from`, each element as it lies, in squares of registers turned as the write-out
/// turns them, and past the last whole square an element at a time.
template <class Isa>
void turn_in_squares(Matrix<const Complex32> from, Matrix<Complex32> to);

/// x = alpha·x, each element by the complex product of two products a part and their difference or sum.
template <class Isa>
void scale_factors(Complex32 alpha, Matrix<Complex32> x);

}  // namespace vorn::blas::level3
