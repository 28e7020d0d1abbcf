// The single-complex multiply: the threads share the columns of C, and go through the blocks of A in step.
#include "blas/gemm/cgemm/bands.h"
#include "blas/gemm/cgemm/kernels.h"
#include "blas/gemm/gemm.h"
#include "frame/checked.h"
#include "frame/isa.h"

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
    for (auto [window, later_cols] : blocks(quotient_up(p.n(), shares), plan.caps.n))
      for (auto [steps, later_steps] : blocks(p.k(), depth)) {
        if (window.first > 0 || steps.first > 0) worker.team.barrier();
        block_step(worker, p.slice(steps), height, window);
      }
  });
}

/// A product whose rows fit in one tile and whose depth fits in one block, on the calling thread: the strips
/// of `multiply_in_blocks` without a region, in room on the stack for the parts of the tiles that they fill.
/// Returns false, with nothing done, if the product is not such a one. Its room leaves the stack before a
/// region takes its own.
[[gnu::noinline]] bool multiply_in_one_tile(const Product& p, const Plan& plan) {
  constexpr Index room_size = cgemm_stack_bytes / sizeof(Complex32);
  const Index u = tile_size(), m = p.m(), k = p.k(), across = ceil_div(k, u), a_size = m * u,
              c_size = min(p.n(), u) * u;
  // Each B block but the last fills its room; the last one's columns hold two elements a step of its depth.
  const Index strip_size = (across - 1) * 2 * u * u + 2 * c_size;
  if (plan.region.team || m > u || k > plan.region.size.k || p.n() > plan.caps.n ||
      across * a_size + c_size + strip_size > room_size)
    return false;
  alignas(cache_line_bytes) Complex32 room[room_size];
  Complex32 *c_tile = room + across * a_size, *strip = c_tile + c_size;
  std::atomic<Index> next_strip = 0;
  Claims claims(next_strip);
  const TileKernels kernels;
  const Worker worker{Team{}, claims, kernels, plan.region.shares, room, {strip}, c_tile};
  const Source a = Source::of(p.a);
  for (Index s = 0; s < across; ++s)
    kernels.pack_a(a({0, m}, tile_range({0, k}, s)), multiplied_by(p.alpha), room + s * a_size);
  worker.for_each_strip(p.n(), {0, quotient_up(p.n(), worker.shares)}, [&](Range cols) {
    Matrix<Complex32> c = p.c(all, cols), sums{c_tile, m, cols.size(), u};
    kernels.pack_b(Source::of(p.b)({0, k}, cols), strip);
    kernels.scale_tile(p.beta, {c}, sums);
    for (Index s = 0; s < across; ++s) {
      const Range steps = tile_range({0, k}, s);
      kernels.add_product({{m, cols.size(), steps.size()},
                           room + s * a_size,
                           worker.strip.block(steps),
                           c_tile,
                           room + (s + 1) % across * a_size});
    }
    kernels.scale_tile(1, {sums}, c);
  });
  return true;
}

/// Whether a product that runs on the calling thread, and that the kernel in place takes, can skip the C
/// tiles, and does: one whose depth and whose columns, cut into `shares`, are one block. Returns false, with
/// nothing done, if the product is not such a one.
[[gnu::noinline]] bool multiply_in_place(const Product& p, Index shares, const Extent& caps) {
  if (p.k() > caps.k || quotient_up(p.n(), shares) > caps.n) return false;
  with_best_isa([&]<class Isa>(Isa) { in_place_kernel<Isa>(p, shares); });
  return true;
}

}  // namespace
}  // namespace cgemm

void multiply(const Product<Complex32>& p, std::span<Complex32>) {
  if (!p.has_terms()) return scale(p.beta, p.c);
  // A product short of a tile in its columns is short in every strip of any count of shares, so it rounds
  // alike on all of them; where the kernel in place takes it, its depth is within every cap. One too small
  // for a team even of spinning threads needs neither the count nor the caps.
  if (p.n() < cgemm::tile_size() && cgemm::in_place_takes(p.m(), p.n(), p.k()) &&
      !cgemm::team(extent_of(p).multiply_adds(), false))
    return with_best_isa([&]<class Isa>(Isa) { cgemm::in_place_kernel<Isa>(p, 1); });
  // On one thread no team can pay, and the plan would only say so.
  const Index shares = ompaaz();
  const bool in_place = cgemm::in_place_takes(p.m(), p.n(), p.k());
  if (shares == 1 && in_place && cgemm::multiply_in_place(p, 1, cgemm::block_caps(p.n(), 1))) return;
  cgemm::Plan plan = cgemm::plan_of(p, shares);
  if (!plan.region.team && in_place && cgemm::multiply_in_place(p, shares, plan.caps)) return;
  if (cgemm::multiply_in_one_tile(p, plan)) return;
  if (!cgemm::multiply_in_blocks(p, plan)) cgemm::multiply_in_blocks(p, cgemm::least_plan_of(p, plan));
}

}  // namespace vorn::blas
