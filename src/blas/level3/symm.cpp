// The product with a symmetric or Hermitian matrix: xSYMM and xHEMM.
#include <array>

#include "blas/level3/blocking.h"
#include "blas/level3/sides.h"
#include "blas/level3/symmetry.h"

namespace vorn::blas {
namespace level3 {
namespace {

template <Scalar T>
constexpr std::array<Index, 3> limits{1024, 512, is_complex<T> ? 256 : 128};
constexpr Index base_width = 128;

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
};

/// Multiplies by A as by a general matrix, written out in `square`. A symmetric A takes alpha with it.
template <Scalar T, Symmetry S>
void multiply_expanded(const SymmetricProduct<T, S>& p, Matrix<T> square) {
  constexpr bool scaled = S == Symmetry::symmetric;
  for (Index j = 0; j < p.order(); ++j) {
    auto [first, end] = in_triangle(p.uplo, j, {0, p.order()});
    for (Index i = first; i < end; ++i) {
      T element = scaled ? p.alpha * p.a(i, j) : p.a(i, j);
      square(i, j) = element;
      square(j, i) = mirrored<S>(element);
    }
    square(j, j) = on_diagonal<S>(square(j, j));
  }
  Op op = scaled && p.side == Side::left ? Op::transpose : Op::none;
  multiply(product_from(p.side, scaled ? T(1) : p.alpha, {square, op}, p.b, p.beta, p.c));
}

template <Scalar T, Symmetry S>
void multiply_base(const SymmetricProduct<T, S>& p, const SquareBuffer<T>& buffer) {
  Cut{p.order(), buffer.order(), p.uplo}.sweep(true, [&](Range block) {
    multiply_expanded(p.diagonal(block), buffer.leading(block.size()));
    p.add_coupling(block, p.before(block));
    p.add_coupling(block, p.after(block));
  });
}

/// In each block the diagonal product comes first, since it applies beta.
template <Scalar T, Symmetry S>
void multiply_levels(Limits limits, const SymmetricProduct<T, S>& p, const SquareBuffer<T>& buffer) {
  if (reaches_base(limits, p.order())) return multiply_base(p, buffer);
  Level level = cutting_level(limits, p.order(), p.uplo);
  bool upper = p.uplo == Uplo::upper;
  level.cut.sweep(upper, [&](Range block) {
    multiply_levels(level.below, p.diagonal(block), buffer);
    p.add_coupling(block, upper ? p.before(block) : p.after(block));
    p.add_coupling(block, upper ? p.after(block) : p.before(block));
  });
}

template <Scalar T, Symmetry S>
void multiply_in_shares(const SymmetricProduct<T, S>& p) {
  if (p.c.empty()) return;
  if (p.alpha == T(0)) return scale(p.beta, p.c);
  for_each_share<T>(ompaaz(), p.order(), count_right_hand_sides(p.side, p.c), [&](Range share) {
    multiply_levels(limits<T>, p.share(share), SquareBuffer<T>(min(p.order(), base_width)));
  });
}

}  // namespace
}  // namespace level3

template <Scalar T>
void symm(Side side, Uplo uplo, Exactly<T> alpha, InMatrix<T> a, InMatrix<T> b, Exactly<T> beta,
          Matrix<T> c) {
  level3::multiply_in_shares<T, level3::Symmetry::symmetric>({side, uplo, alpha, a, b, beta, c});
}

template <Scalar T>
void hemm(Side side, Uplo uplo, Exactly<T> alpha, InMatrix<T> a, InMatrix<T> b, Exactly<T> beta,
          Matrix<T> c) {
  level3::multiply_in_shares<T, level3::self_adjoint<T>>({side, uplo, alpha, a, b, beta, c});
}

VORN_INSTANTIATE_REAL(symm);
VORN_INSTANTIATE_REAL(hemm);
VORN_INSTANTIATE_FOR(symm, Complex64);
VORN_INSTANTIATE_FOR(hemm, Complex64);

}  // namespace vorn::blas
