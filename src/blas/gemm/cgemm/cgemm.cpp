// The single-complex multiply: the threads divide the columns of C, and go through the blocks of A in step.
#include <utility>

#include "blas/gemm/cgemm/region.h"
#include "blas/gemm/gemm.h"
#include "blas/gemm/reduce_mem.h"

namespace vorn::blas {
namespace cgemm {
namespace {

using Product = blas::Product<Complex32>;

/// The largest block. Its columns are those of one share, and are raised until the longer shares need no more
/// blocks than the shorter.
Extent block_caps(Index n, Index shares) {
  Extent caps = reduce_memory() ? Extent{1600, 4096, 1024} : Extent{4096, 4096, 4096};
  while (n >= shares && n % shares != 0 && n / shares % caps.n == 0) caps.n += 4;
  return caps;
}

/// Packs this thread's part of alpha·A into rows of tiles.
void pack_block(const Worker& worker, const Product& p) {
  Index u = tile_size(), row_tiles = ceil_div(p.m(), u), depth_tiles = ceil_div(p.k(), u);
  Source a = Source::of(p.a);
  auto [first, end] = worker.team.share(row_tiles * depth_tiles);
  for (Index n = first; n < end; ++n) {
    // In the order in which A is stored.
    Index row = a.is_transposed ? n / depth_tiles : n % row_tiles;
    Index step = a.is_transposed ? n % depth_tiles : n / row_tiles;
    Range rows{row * u, min(row * u + u, p.m())}, steps{step * u, min(step * u + u, p.k())};
    pack_a(a(rows, steps), multiplied_by(p.alpha), worker.a_tile(row * depth_tiles + step));
  }
}

/// The product of one block of A, for the columns `window` of each share.
void block_step(const Worker& worker, const Product& p, Index shares, Range window) {
  Index u = tile_size(), depth_tiles = ceil_div(p.k(), u);
  pack_block(worker, p);
  worker.team.barrier();
  worker.for_each_strip(shares, p.n(), window, [&](Range cols) {
    pack_b(Source::of(p.b(all, cols)), worker.strip.data);
    for (auto [rows, rest] : blocks(p.m(), u))
      multiply_row(worker.a_tile(rows.first / u * depth_tiles), worker.strip, p.k(), p.beta, p.c(rows, cols),
                   false, worker.c_tile);
  });
}

/// Returns false, with nothing done, if there is no memory for blocks of this size.
bool multiply_in_blocks(const Product& p, Index shares, Extent caps) {
  Index u = tile_size(), height = min(p.m(), caps.m), depth = min(p.k(), caps.k);
  Index threads = threads_for(shares, {height, p.n(), depth});
  return run_region(threads, ceil_div(height, u) * ceil_div(depth, u), depth, [&](const Worker& worker) {
    bool tiles_in_use = false;
    for (auto [window, rest] : blocks(ceil_div(p.n(), shares), caps.n))
      for_each_block(p, {caps.m, p.n(), caps.k}, [&, window = window](const Product& block) {
        if (std::exchange(tiles_in_use, true)) worker.team.barrier();
        block_step(worker, block, shares, window);
      });
  });
}

}  // namespace
}  // namespace cgemm

void multiply(const Product<Complex32>& p, std::span<Complex32>) {
  if (!p.has_terms()) return scale(p.beta, p.c);
  Index shares = ompaaz(), u = cgemm::tile_size();
  Extent caps = cgemm::block_caps(p.n(), shares);
  if (!cgemm::multiply_in_blocks(p, shares, caps)) cgemm::multiply_in_blocks(p, shares, {u, caps.n, u});
}

}  // namespace vorn::blas
