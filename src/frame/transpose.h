// The transpose of a square matrix in place, in blocks that are dealt to threads. Nothing is conjugated.
#pragma once

#include <utility>

#include "frame/prefetch.h"
#include "frame/threads.h"

namespace vorn {

/// Exchanges the part of block (rows, cols) that lies above the diagonal with its mirror image. It goes in
/// tiles, whose strided side stays in the cache at any leading dimension.
template <Scalar T>
void swap_with_mirror(Matrix<T> a, Range rows, Range cols) {
  constexpr Index tile = 8;
  for (Block across : blocks(cols, tile))
    for (Block down : blocks(Range{rows.first, min(rows.end, across.head.end)}, tile)) {
      const Range next{across.rest.first, min(across.rest.first + tile, across.rest.end)};
      prefetch_to_write(a(next, down.head));
      prefetch_to_write(a(down.head, next));
      for (Index j = across.head.first; j < across.head.end; ++j)
        for (Index i = down.head.first; i < min(down.head.end, j); ++i) std::swap(a(i, j), a(j, i));
    }
}

/// One thread's share of the transpose: the blocks are dealt in turn, diagonal by diagonal. The transpose is
/// complete when the whole team has returned; there is no barrier inside.
template <Scalar T>
void transpose_share(Team team, Matrix<T> a, Index order) {
  const Index n = a.rows(), count = ceil_div(n, order);
  auto block = [=](Index b) { return nth_block({0, n}, order, b); };
  Index item = 0;
  for (Index distance = 0; distance < count; ++distance)
    for (Index b = 0; b + distance < count; ++b)
      if (item++ % team.size() == team.rank()) swap_with_mirror(a, block(b), block(b + distance));
}

}  // namespace vorn
