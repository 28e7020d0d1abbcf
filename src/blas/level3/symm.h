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

  /// Calls `put(i, j, element)` for both triangles of A, the mirrored one's elements as `mirror(stored)`
  /// gives them, which must be `mirrored<S>(stored)`. A Hermitian diagonal comes as reals.
  [[gnu::always_inline]] void for_each_element(const auto& put, const auto& mirror) const {
    for (Index j = 0; j < order(); ++j) {
      auto [first, end] = outside({j, j + 1}, uplo == Uplo::upper, order());
#pragma GCC ivdep
      for (Index i = first; i < end; ++i) {
        T element = a(i, j);
        put(i, j, element);
        put(j, i, mirror(element));
      }
      S == Symmetry::hermitian ? put(j, j, real(a(j, j))) : put(j, j, a(j, j));
    }
  }
  [[gnu::always_inline]] void for_each_element(const auto& put) const {
    for_each_element(put, [](T x) { return mirrored<S>(x); });
  }

  /// Adds to the lines `block` of C what the lines of B before them, or else after them, contribute, by
  /// `multiply(product, lines)`, where `lines` are those of B that it reads.
  void add_coupling(Range block, bool before, const auto& multiply) const {
    Range others = outside(block, before, order());
    if (others.empty()) return;
    Operand<T> coupling = side == Side::left ? off_diagonal(block, others) : off_diagonal(others, block);
    multiply(product_from(side, alpha, coupling, lines(side, b, others), 1, lines(side, c, block)), others);
  }

  /// Computes it in blocks of `width`. In each, `multiply_diagonal(diagonal(block), block)` comes first,
  /// since it applies beta. Of the two couplings, that with the lines before it is added first if
  /// `before_first`.
  void in_blocks(Index width, bool before_first, const auto& multiply_diagonal,
                 const auto& multiply_coupling) const {
    Cut{order(), width, uplo}.sweep(uplo == Uplo::upper, [&](Range block) {
      multiply_diagonal(diagonal(block), block);
      add_coupling(block, before_first, multiply_coupling);
      add_coupling(block, !before_first, multiply_coupling);
    });
  }

  void in_blocks(Index width, bool before_first, const auto& multiply_diagonal) const {
    in_blocks(
        width, before_first, [&](const SymmetricProduct& block, Range) { multiply_diagonal(block); },
        [](const Product<T>& p, Range) { multiply(p); });
  }

  /// As all but the innermost level do it: the coupling that lies in the block's stored columns goes first.
  void in_blocks(Index width, const auto& multiply_diagonal) const {
    in_blocks(width, uplo == Uplo::upper, multiply_diagonal);
  }
};

/// The whole product, of operands that are legal.
template <Scalar T, Symmetry S>
void symmetric_multiply(const SymmetricProduct<T, S>& p);

/// The whole product in single complex, for an alpha that is not zero and a C that is not empty.
template <Symmetry S>
void multiply_in_tiles(const SymmetricProduct<Complex32, S>& p);

}  // namespace vorn::blas::level3
