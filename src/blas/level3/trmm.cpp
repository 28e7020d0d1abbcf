// The triangular multiply, xTRMM. It works in place, so each block is visited before its sources.
#include "blas/blas.h"
#include "blas/level3/triangular.h"
#include "frame/isa.h"

namespace vorn::blas {
namespace level3 {
namespace {

template <Scalar T>
void multiply_block(T alpha, const Triangular<T>& p) {
  with_unfused_isa([&]<class Isa>(Isa) { multiply_diagonal<T, Isa>(alpha, p); });
}

template <Scalar T>
void multiply_base(T alpha, const Triangular<T>& whole) {
  // One diagonal block has nothing to update, nor lines to pack for others.
  if (whole.order() <= kernel_order) return multiply_block(alpha, whole);
  for_each_slab(whole, [&](const Triangular<T>& p) {
    Cut cut{p.order(), kernel_order, p.uplo};
    BaseUpdates<T> updates(p, alpha);
    // A block's update reads its sources, which have their turn after it, so every source must be
    // packed before the first update. In complex elements this sweep packs nothing, and the
    // updates read B itself, where the sources are not yet overwritten.
    cut.sweep(!p.looks_back(), [&](Range block) { updates.pack(block); });
    cut.sweep(!p.looks_back(), [&](Range block) {
      // The diagonal product overwrites the block, and the update then adds to it with a beta of
      // 1. In the other order the diagonal block would multiply the sources' contribution as well.
      // Alpha enters through both, so B is not scaled beforehand.
      multiply_block(alpha, p.diagonal(block));
      if (!p.sources(block).empty()) updates.update(block, 1);
    });
  });
}

template <Scalar T>
void multiply_levels(Limits limits, T alpha, const Triangular<T>& p) {
  if (reaches_base(limits, p.order())) return multiply_base(alpha, p);
  Level level = cutting_level(limits, p.order(), p.uplo);
  // `multiply_in_blocks` has already scaled the block's lines by alpha, so the level below gets 1;
  // passing alpha on would apply it twice.
  p.multiply_in_blocks(level.cut.width, alpha,
                       [&](const auto& block) { multiply_levels(level.below, T(1), block); });
}

}  // namespace

template <Scalar T>
void multiply_in_shares(Index shares, T alpha, const Triangular<T>& p) {
  in_shares(
      shares, alpha, p, [](Index count, auto a, const auto& q) { multiply_in_tiles(count, a, q); },
      [](T a, const Triangular<T>& share) { multiply_levels(trmm_limits, a, share); });
}

VORN_INSTANTIATE(multiply_in_shares);

template <Scalar T>
void triangular_multiply(T alpha, const Triangular<T>& p) {
  // Each shortcut returns true once it has dealt with the call, an empty B or a zero alpha
  // included, so nothing may run after it.
  if constexpr (!is_complex<T>)
    if (in_one_block(alpha, p, multiply_block<T>)) return;
  if constexpr (std::same_as<T, Complex32>)
    if (in_one_tile(alpha, p, false)) return;
  multiply_in_shares<T>(shares_of<T>(p), alpha, p);
}

VORN_INSTANTIATE(triangular_multiply);

}  // namespace level3

template <Scalar T>
void trmm(Side side, Uplo uplo, Diag diag, Exactly<T> alpha, InOperand<T> a, Matrix<T> b) {
  level3::triangular_multiply<T>(alpha, {side, uplo, diag, a, b});
}

VORN_INSTANTIATE(trmm);

}  // namespace vorn::blas
