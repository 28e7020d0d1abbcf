// The operands of a product with a symmetric or Hermitian matrix, and the steps that it is made of.
#pragma once

#include "blas/level3/blocking.h"
#include "blas/level3/sides.h"
#include "blas/level3/symmetry.h"

namespace vorn::blas::level3 {

/// C = alpha·A·B + beta·C or alpha·B·A + beta·C, from one triangle of A.
template <Scalar T, Symmetry S>
struct SymmetricProduct {
  Side side;
  Uplo uplo;
  T alpha;
  Matrix<const T> a, b;
  T beta;
  Matrix<T> c;

  Index order() const { return a.rows(); }
  Range before(Range block) const { return {0, block.first}; }
  Range after(Range block) const { return {block.end, order()}; }

  SymmetricProduct diagonal(Range block) const {
    return {side, uplo, alpha, a(block, block), lines(side, b, block), beta, lines(side, c, block)};
  }

  SymmetricProduct share(Range which) const {
    return {side, uplo, alpha, a, right_hand_sides(side, b, which), beta, right_hand_sides(side, c, which)};
  }

  /// A block of A off the diagonal, from whichever triangle it lies in.
  Operand<T> off_diagonal(Range rows, Range cols) const {
    bool stored = (rows.first < cols.first) == (uplo == Uplo::upper);
    return stored ? Operand<T>{a(rows, cols)} : Operand<T>{a(cols, rows), mirror_op(S)};
  }

  /// Adds to the lines `block` of C what the lines `others` of B contribute.
  void add_coupling(Range block, Range others) const {
    if (others.empty()) return;
    Operand<T> coupling = side == Side::left ? off_diagonal(block, others) : off_diagonal(others, block);
    multiply(product_from(side, alpha, coupling, lines(side, b, others), 1, lines(side, c, block)));
  }

  /// Computes it in blocks of `width`. In each, `multiply_diagonal` comes first, since it applies beta.
  void in_blocks(Index width, const auto& multiply_diagonal) const {
    bool upper = uplo == Uplo::upper;
    Cut{order(), width, uplo}.sweep(upper, [&](Range block) {
      multiply_diagonal(diagonal(block));
      add_coupling(block, upper ? before(block) : after(block));
      add_coupling(block, upper ? after(block) : before(block));
    });
  }
};

/// The whole product in single complex, for an alpha that is not zero and a C that is not empty.
template <Symmetry S>
void multiply_in_tiles(const SymmetricProduct<Complex32, S>& p);

}  // namespace vorn::blas::level3
