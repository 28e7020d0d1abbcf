// The shape that the single-complex routines share: all threads pack A into tiles, wait for each other, and
// then work alone, each on one strip of columns at a time.
#pragma once

#include <optional>

#include "blas/gemm/cgemm/tiles.h"
#include "blas/gemm/plan.h"
#include "frame/alignment.h"
#include "frame/claims.h"
#include "frame/threads.h"
#include "frame/workspace.h"

namespace vorn::blas::cgemm {

/// One thread's view of a region.
struct Worker {
  Team team;
  Claims& claims;
  const TileKernels& kernels;
  /// The columns are cut into this many shares, and each share into strips. That decides which strips are
  /// narrow, and so the rounding; which thread takes a strip, and how many threads have come, does not.
  Index shares;
  Complex32* a_tiles;  ///< common to all threads
  Strip strip;
  Complex32* c_tile;
  Index c_tiles = 1;  ///< how many C tiles follow each other from `c_tile` on

  Complex32* a_tile(Index number) const { return a_tiles + number * tile_size() * tile_size(); }

  /// Calls `body(columns)` for those strips of `count` columns that fall to this thread: whichever it is free
  /// for, the narrow ones last. `window` selects columns by their place in a share.
  void for_each_strip(Index count, Range window, const auto& body) const {
    for (auto [places, rest] : blocks(window, tile_size()))
      for (Index share = 0; share < min(shares, count); ++share) {
        auto [first, end] = thread_partition(shares, share, {0, count});
        Range cols{first + places.first, min(first + places.end, end)};
        if (!cols.empty() && claims.take()) body(cols);
      }
  }
};

/// Room for one thread's tiles of a product of one tile of each operand, which the unfused tiles need and the
/// stack cannot spare: a region that finds no other memory takes it, one region at a time.
class Reserve {
 public:
  static constexpr Index elements = 4 * largest_tile_size * largest_tile_size;

  /// Waits for the room, and holds it until the end of its life.
  Reserve();
  Reserve(const Reserve&) = delete;
  Reserve& operator=(const Reserve&) = delete;
  ~Reserve();
  Complex32* data() const { return data_; }

 private:
  Complex32* data_;
};

/// Runs `body(worker)` in `region`, with room for `a_tiles` tiles. A region that wants a team but finds no
/// memory for it stays on the calling thread. Without the memory even for one thread it runs nothing and
/// returns false. A product of one tile of each operand needs no memory: with the fused tiles they fit in the
/// `cgemm_stack_bytes` that it keeps on the stack, which leaves room for the routines that call it and for
/// the diagonal tiles below it; the unfused ones take the reserve.
[[gnu::noinline]] bool run_region(const Region& region, Index a_tiles, const auto& body) {
  constexpr Index on_stack = cgemm_stack_bytes / sizeof(Complex32);
  // No memory holds so many tiles, or a strip so deep: they are refused before they are counted, so that no
  // count wraps.
  constexpr Index most_tiles = Index{1} << 32;
  if (a_tiles > most_tiles || region.size.k > most_tiles) return false;
  const Index tile = tile_size() * tile_size(), shares = region.shares, c_tiles = region.c_tiles;
  const Index common = a_tiles * tile, own = c_tiles * tile + Strip::size(region.size.k);

  alignas(cache_line_bytes) Complex32 stack[on_stack];
  Workspace<Complex32, 0> heap;
  auto find_room = [&](Index threads) {
    Index elements = common + threads * own;
    return elements <= on_stack || heap.reserve(elements);
  };
  bool threaded = region.team && find_room(shares);
  std::optional<Reserve> reserve;
  if (!threaded && !find_room(1)) {
    if (common + own > Reserve::elements) return false;
    reserve.emplace();
  }

  Complex32* memory = reserve ? reserve->data() : heap ? heap.data() : stack;
  std::atomic<Index> next_strip = 0;
  const TileKernels kernels;
  parallel(threaded ? shares : 1, [&](Team team) {
    Claims claims(next_strip);
    Complex32* c_tile = memory + common + team.rank() * own;
    body(Worker{team, claims, kernels, shares, memory, {c_tile + c_tiles * tile}, c_tile, c_tiles});
  });
  return true;
}

}  // namespace vorn::blas::cgemm
