// The single-complex multiply: the threads share the columns of C, and go through the blocks of A in step.
#include "blas/gemm/cgemm/bands.h"
#include "blas/gemm/gemm.h"

namespace vorn::blas {
namespace cgemm {
namespace {

using Product = blas::Product<Complex32>;

/// One block of the depth, for the columns `window` of each share.
void block_step(const Worker& worker, const Product& p, Index height, Range window) {
  Source a = Source::of(p.a);
  multiply_in_bands(worker, {Source::of(p.b), p.beta, p.c}, height, window, a.is_transposed,
                    [&](Range rows, Range steps, Complex32* tile) {
                      worker.kernels.pack_a(a(rows, steps), multiplied_by(p.alpha), tile);
                    });
}

/// Returns false, with nothing done, if there is no memory for blocks of this size.
bool multiply_in_blocks(const Product& p, Index shares, Extent caps) {
  Index u = tile_size(), depth = min(p.k(), caps.k), height = min(band_height(p.m(), depth), caps.m);
  Index tiles = height / u * ceil_div(depth, u);
  return run_region(shares, {min(height, p.m()), p.n(), depth}, tiles, [&](const Worker& worker) {
    for (auto [window, later_cols] : blocks(ceil_div(p.n(), shares), caps.n))
      for (auto [steps, later_steps] : blocks(p.k(), depth)) {
        if (window.first > 0 || steps.first > 0) worker.team.barrier();
        block_step(worker, p.slice(steps), height, window);
      }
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
