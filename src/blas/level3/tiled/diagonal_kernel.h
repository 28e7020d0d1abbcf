// The diagonal tiles of CTRMM and CTRSM. Both kernels work in place, across the columns of `b`, unfused.
#pragma once

#include "blas/level3/triangular.h"

namespace vorn::blas::level3 {

/// A triangle T as an A tile: column i of `rows` is row i of T. The other triangle is not read.
struct DiagonalTile : Dependence {
  Matrix<const Complex32> rows;
  Diag diag;
};

/// B = T·B, or on the right Bᵀ = T·Bᵀ. A unit diagonal must be in the tile. With a `factor`, each element
/// of the result is then multiplied by it as the tiles' copies multiply, a full complex product, on its way
/// back to B.
template <class Isa>
void multiply_diagonal_tile(const DiagonalTile& t, Side side, Matrix<Complex32> b,
                            const Complex32* factor = nullptr);

/// X = T·B, or on the right Xᵀ = T·Bᵀ, with X laid out as B is from the left: B itself is left as it was.
template <class Isa>
void multiply_diagonal_tile_into(const DiagonalTile& t, Side side, Matrix<Complex32> b, Matrix<Complex32> x);

/// B = T⁻¹·B, or on the right Bᵀ = T⁻¹·Bᵀ, and the product by `factor` likewise. Off the diagonal the tile
/// holds -T.
template <class Isa>
void solve_diagonal_tile(const DiagonalTile& t, Side side, Matrix<Complex32> b,
                         const Complex32* factor = nullptr);

}  // namespace vorn::blas::level3
