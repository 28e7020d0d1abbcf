// The product with a symmetric or Hermitian matrix: xSYMM and xHEMM.
#include "blas/level3/symm.h"

#include <array>

namespace vorn::blas {
namespace level3 {
namespace {

template <Scalar T>
constexpr std::array<Index, 3> limits{1024, 512, is_complex<T> ? 256 : 128};
constexpr Index base_width = 128;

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

template <Scalar T, Symmetry S>
void multiply_levels(Limits limits, const SymmetricProduct<T, S>& p, const SquareBuffer<T>& buffer) {
  if (reaches_base(limits, p.order())) return multiply_base(p, buffer);
  Level level = cutting_level(limits, p.order(), p.uplo);
  p.in_blocks(level.cut.width, [&](const auto& block) { multiply_levels(level.below, block, buffer); });
}

template <Scalar T, Symmetry S>
void multiply_in_shares(const SymmetricProduct<T, S>& p) {
  if (p.c.empty()) return;
  if (p.alpha == T(0)) return scale(p.beta, p.c);
  if constexpr (std::same_as<T, Complex32>) {
    multiply_in_tiles(p);
  } else {
    for_each_share<T>(ompaaz(), p.order(), count_right_hand_sides(p.side, p.c), [&](Range share) {
      multiply_levels(limits<T>, p.share(share), SquareBuffer<T>(min(p.order(), base_width)));
    });
  }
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

VORN_INSTANTIATE(symm);
VORN_INSTANTIATE(hemm);

}  // namespace vorn::blas
