// The shape that the single-complex routines share: all threads pack A into tiles, wait for each other, and
// then work alone on strips of their own columns.
#pragma once

#include "blas/gemm/cgemm/tiles.h"
#include "frame/threads.h"
#include "frame/workspace.h"

namespace vorn::blas::cgemm {

/// One thread's view of a region.
struct Worker {
  Team team;
  Complex32* a_tiles;  ///< shared by all
  Strip strip;
  Complex32* c_tile;

  Complex32* a_tile(Index number) const { return a_tiles + number * tile_size() * tile_size(); }

  /// Calls `body(columns)` for each strip of this thread's shares, of the `shares` into which `count` columns
  /// are divided. `window` selects by the place in a share.
  ///
  /// The shares decide which strips are narrow, and so the rounding. They are therefore the same however many
  /// threads have come to work on them.
  void for_each_strip(Index shares, Index count, Range window, const auto& body) const {
    for (Index share = team.rank(); share < min(shares, count); share += team.size()) {
      auto [first, end] = thread_partition(shares, share, {0, count});
      for (auto [strip_cols, rest] :
           blocks({first + window.first, min(first + window.end, end)}, tile_size()))
        body(strip_cols);
    }
  }

  void for_each_strip(Index shares, Index count, const auto& body) const {
    for_each_strip(shares, count, {0, count}, body);
  }
};

/// How many threads `shares` of a product of this size are worth.
inline Index threads_for(Index shares, Extent size) {
  constexpr double fewest_multiply_adds = 1 << 18;
  return double(size.m) * double(size.n) * double(size.k) < fewest_multiply_adds ? 1 : shares;
}

/// Runs `body(worker)` on at most `threads` threads, with room for `a_tiles` tiles and for strips of `depth`.
/// Without the memory even for one thread it runs nothing and returns false, but one tile needs no memory.
[[gnu::noinline]] bool run_region(Index threads, Index a_tiles, Index depth, const auto& body) {
  constexpr Index on_stack = 4 * unfused_tile_size * unfused_tile_size;
  const Index tile = tile_size() * tile_size(), shared = a_tiles * tile, own = tile + Strip::size(depth);

  alignas(workspace_alignment) Complex32 stack[on_stack];
  Workspace<Complex32, 0> heap;
  auto room_for = [&](Index count) {
    return shared + count * own <= on_stack || heap.reserve(shared + count * own);
  };
  if (!room_for(threads)) {
    threads = 1;
    if (!room_for(threads)) return false;
  }

  Complex32* memory = heap ? heap.data() : stack;
  parallel(threads, [&](Team team) {
    Complex32* c_tile = memory + shared + team.rank() * own;
    body(Worker{team, memory, {c_tile + tile}, c_tile});
  });
  return true;
}

}  // namespace vorn::blas::cgemm
