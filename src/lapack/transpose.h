// The transpose of a square matrix in place, in blocks that are dealt to threads. Nothing is conjugated.
#pragma once

#include <utility>

#include "frame/threads.h"

namespace vorn::lapack {

/// The order of the blocks.
template <Scalar T>
inline constexpr Index transpose_block = by_precision<T>(256, 112, 256, 256);

/// Exchanges the part of block (rows, cols) that lies above the diagonal with its mirror image. It goes in
/// tiles, whose strided side stays in the cache at any leading dimension.
template <Scalar T>
void swap_with_mirror(Matrix<T> a, Range rows, Range cols) {
  constexpr Index tile = 8;
  for (Block across : blocks(cols, tile))
    for (Block down : blocks(Range{rows.first, min(rows.end, across.head.end)}, tile))
      for (Index j = across.head.first; j < across.head.end; ++j)
        for (Index i = down.head.first; i < min(down.head.end, j); ++i) std::swap(a(i, j), a(j, i));
}

/// One thread's share of the transpose: the blocks are dealt in turn, diagonal by diagonal. The transpose is
/// complete when the whole team has returned; there is no barrier inside.
template <Scalar T>
void tpose_blockpairs(Team team, Matrix<T> a, Index order = transpose_block<T>) {
  const Index n = a.rows(), count = ceil_div(n, order);
  auto block = [=](Index b) { return Range{b * order, min(n, (b + 1) * order)}; };
  Index item = 0;
  for (Index distance = 0; distance < count; ++distance)
    for (Index b = 0; b + distance < count; ++b)
      if (item++ % team.size() == team.rank()) swap_with_mirror(a, block(b), block(b + distance));
}

/// The whole transpose, on threads of its own.
template <Scalar T>
void tposes(Matrix<T> a) {
  parallel(a.rows() > transpose_block<T> ? ompaaz() : 1, [a](Team team) { tpose_blockpairs(team, a); });
}

}  // namespace vorn::lapack
