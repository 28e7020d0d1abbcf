// The triangular multiply and solve: their operands, and the steps that they are made of.
#pragma once

#include "blas/level3/blocking.h"
#include "blas/level3/sides.h"

namespace vorn::blas::level3 {

/// A triangular op(A) on one side of B, which the operation overwrites.
template <Scalar T>
struct Triangular {
  Side side;
  Uplo uplo;  ///< of A as it is stored
  Diag diag;
  Operand<T> a;
  Matrix<T> b;
  std::span<T> work = {};  ///< that of a W form

  Index order() const { return a.stored.rows(); }
  Index count() const { return count_right_hand_sides(side, b); }

  /// Whether a line of the result depends on the lines before it, rather than on those after it.
  bool looks_back() const {
    bool lower = (uplo == Uplo::lower) != a.is_transposed();
    return lower == (side == Side::left);
  }

  /// The lines outside `block` on which it depends.
  Range sources(Range block) const {
    return looks_back() ? Range{0, block.first} : Range{block.end, order()};
  }

  /// The product that sets the lines `block` to alpha times the contribution of those sources, plus beta
  /// times themselves.
  Product<T> coupling(Range block, T alpha, T beta) const {
    Range from = sources(block);
    Operand<T> coefficients = side == Side::left ? a(block, from) : a(from, block);
    return product_from(side, alpha, coefficients, lines(side, b, from), beta, lines(side, b, block));
  }

  void update(Range block, T alpha, T beta) const { multiply(coupling(block, alpha, beta), work); }

  Triangular diagonal(Range block) const {
    return {side, uplo, diag, a(block, block), lines(side, b, block), work};
  }

  /// Only the first share may use `work`.
  Triangular share(Range which) const {
    return {side, uplo, diag, a, right_hand_sides(side, b, which), which.first == 0 ? work : std::span<T>{}};
  }
};

inline constexpr Index trmm_limits[] = {1024, 512, 128};
inline constexpr Index trsm_limits[] = {1024, 512, 256};

/// The largest order that the diagonal kernels take.
inline constexpr Index tile_order = 32;

/// The whole operations, with the right-hand sides divided into `shares`.
template <Scalar T>
void multiply_in_shares(Index shares, T alpha, const Triangular<T>& p);
template <Scalar T>
void solve_in_shares(Index shares, T alpha, const Triangular<T>& p);

/// What they come to in single complex, for an alpha that is not zero and a B that is not empty.
void multiply_in_tiles(Index shares, Complex32 alpha, const Triangular<Complex32>& p);
void solve_in_tiles(Index shares, Complex32 alpha, const Triangular<Complex32>& p);

/// The kernels. They read neither the other triangle nor a unit diagonal.
template <Scalar T, class Isa>
void multiply_diagonal(T alpha, const Triangular<T>& p);
template <Scalar T, class Isa>
void solve_diagonal(T alpha, const Triangular<T>& p);

}  // namespace vorn::blas::level3
