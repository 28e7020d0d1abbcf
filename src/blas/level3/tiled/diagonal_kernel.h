// The diagonal tiles of CTRMM and CTRSM. Both kernels work in place, across the columns of `x`, unfused.
#pragma once

#include "frame/views.h"

namespace vorn::blas::level3 {

/// A triangle T as an A tile: column i of `rows` is row i of T. The other triangle is not read.
struct DiagonalTile {
  Matrix<const Complex32> rows;
  bool lower;
  Diag diag;

  Index order() const { return rows.cols(); }

  /// The columns that row i has off the diagonal.
  Range beside(Index i) const { return lower ? Range{0, i} : Range{i + 1, order()}; }
};

/// X = T·X. A unit diagonal must be in the tile.
template <class Isa>
void multiply_diagonal_tile(const DiagonalTile& t, Matrix<Complex32> x);

/// X = T⁻¹·X. Off the diagonal the tile holds -T.
template <class Isa>
void solve_diagonal_tile(const DiagonalTile& t, Matrix<Complex32> x);

}  // namespace vorn::blas::level3
