// The product with a symmetric or Hermitian matrix: xSYMM and xHEMM.
#include "blas/level3/symm.h"

#include <array>

#include "blas/blas.h"
#include "blas/level3/shares.h"
#include "blas/level3/square_buffer.h"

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
  p.for_each_element(
      [square, alpha = p.alpha](Index i, Index j, T x) { square(i, j) = scaled ? alpha * x : x; });
  Op op = scaled && p.side == Side::left ? Op::transpose : Op::none;
  multiply(product_from(p.side, scaled ? T(1) : p.alpha, {square, op}, p.b, p.beta, p.c));
}

template <Scalar T, Symmetry S>
void multiply_base(const SymmetricProduct<T, S>& p, const SquareBuffer<T>& buffer) {
  p.in_blocks(buffer.order(), true, [&](const auto& block) {
    multiply_expanded(block, buffer.leading(block.order(), block.order()));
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
