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

/// Returns false, with nothing done, if there is no memory for the blocks of `plan`.
bool multiply_in_blocks(const Product& p, const Plan& plan) {
  Index u = tile_size(), height = plan.height, depth = plan.region.size.k, shares = plan.region.shares;
  return run_region(plan.region, height / u * ceil_div(depth, u), [&](const Worker& worker) {
    for (auto [window, later_cols] : blocks(ceil_div(p.n(), shares), plan.caps.n))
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
  cgemm::Plan plan = cgemm::plan_of(p, ompaaz());
  if (!cgemm::multiply_in_blocks(p, plan)) cgemm::multiply_in_blocks(p, cgemm::least_plan_of(p, plan));
}

}  // namespace vorn::blas
