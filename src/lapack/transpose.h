// The transpose of frame/transpose.h, in the blocks that suit the factorisations.
#pragma once

#include "frame/transpose.h"

namespace vorn::lapack {

/// The order of the blocks.
template <Scalar T>
inline constexpr Index transpose_block = by_precision<T>(256, 112, 256, 256);

/// One thread's share of the transpose, as `transpose_share` does it.
template <Scalar T>
void tpose_blockpairs(Team team, Matrix<T> a, Index order = transpose_block<T>) {
  transpose_share(team, a, order);
}

/// The whole transpose, on threads of its own.
template <Scalar T>
void tposes(Matrix<T> a) {
  parallel(a.rows() > transpose_block<T> ? ompaaz() : 1, [a](Team team) { tpose_blockpairs(team, a); });
}

}  // namespace vorn::lapack
