#include "blas/gemm/plan.h"

#include "blas/gemm/reduce_mem.h"
#include "frame/isa.h"

namespace vorn::blas::real_gemm {
namespace {

template <Real T, class Isa>
constexpr ThinKernels<T> thin_kernels() {
  ThinKernels<T> kernels{thin_in_order<T, Isa>, nullptr};
  if constexpr (!Isa::fused) kernels.in_lanes = thin_in_lanes<T, Isa>;
  return kernels;
}

template <Real T>
Plan blocks_unfused(const Engine<T>& engine, Extent size) {
  const ClassBlocks& row = row_of(tuning<T>.unfused_classes, engine.processor_class);
  if (size.within(row.largest_small)) return small_plan<T>;
  Index mb = min(row.mb, round_down(size.m, engine.packed.shape.rows));
  Index nb = size.n >= ClassBlocks::wide * row.nb ? row.wide_nb : row.nb;
  return {Path::blocked, {mb, nb, row.kb}, row.skews, row.bufmult};
}

/// The blocks of the fused classes other than 3, as `CacheFit` says.
template <Real T>
Plan fitted_to_caches(Plan plan, Index depth) {
  const CacheFit& fit = tuning<T>.fitted;
  Index kb = round_down(max(processor().l1_bytes, fit.least_l1) / 4 / fit.b_step_bytes, fit.depth_granule);
  Index rows = max(processor().l2_bytes, fit.least_l2) / 2 / (fit.a_row_bytes * min(depth, kb));
  plan.chunk = {std::clamp(round_down(rows, fit.tile_rows), fit.tile_rows, fit.most_rows), fit.cols, kb};
  plan.most_cols = round_down(fit.packed_b_bytes / Index{sizeof(T)} / depth, fit.cols);
  return plan;
}

template <Real T>
Plan blocks_fused(const Engine<T>& engine, Extent size) {
  const ClassBlocks& class3 = tuning<T>.fused_class3;
  bool own = engine.processor_class == class3.processor_class;
  if (size.within(own ? class3.largest_small : tuning<T>.fitted_largest_small)) return small_plan<T>;
  Plan plan{Path::blocked, {class3.mb, class3.nb, class3.kb}, class3.skews, class3.bufmult};
  return own ? plan : fitted_to_caches<T>(plan, min(size.k, engine.traits.caps.k));
}

}  // namespace

template <Real T>
Engine<T> engine() {
  Index processor_class = processor().processor_class;
  return with_best_isa([&]<class Isa>(Isa) -> Engine<T> {
    const PackedKernel<T>& packed = packed_kernel<T, Isa>(processor_class);
    const DriverTraits& traits = Isa::fused ? tuning<T>.fused : tuning<T>.unfused;
    if constexpr (is_single<T>) {
      // No single-precision plan takes the small path: every `largest_small` of single precision is empty.
      // Its kernels give the same bits on every class, as one instance, for the callers that name the path.
      using Unfused = InstructionSet<Fusion::none, Isa::vector_bytes>;
      return {traits, processor_class, packed, small_kernels<T, Sse2>, thin_kernels<T, Unfused>()};
    } else {
      return {traits, processor_class, packed, small_kernels<T, Isa>, thin_kernels<T, Isa>()};
    }
  });
}
VORN_INSTANTIATE_REAL(engine);

template <Real T>
double gemm_parthresh(Index processor_class) {
  return tuning<T>.threads(processor_class);
}
VORN_INSTANTIATE_REAL(gemm_parthresh);

template <Real T>
Plan gemm_blocks(const Engine<T>& engine, Extent size) {
  if (!engine.traits.least.within(size)) return {Path::thin};
  return engine.traits.fused ? blocks_fused(engine, size) : blocks_unfused(engine, size);
}
VORN_INSTANTIATE_REAL(gemm_blocks);

Blocking blocking(const DriverTraits& traits, const Plan& plan, Extent size) {
  Extent caps = size.within(traits.reduced_caps) || reduce_memory() ? traits.reduced_caps : traits.caps;
  caps.n = min(caps.n, plan.most_cols);
  return {plan, caps, block_size(size, caps, plan.chunk)};
}

template <Real T>
Index threads_for(const Engine<T>& engine, Extent size) {
  return size.multiply_adds() > gemm_parthresh<T>(engine.processor_class) ? ompaaz() : 1;
}
VORN_INSTANTIATE_REAL(threads_for);

namespace {

/// Joins the shares wherever that keeps the way in which an element is summed. On the small path that does
/// not depend on its place, nor on the thin path but where `thin_sums_alike` says; under the fused blocked
/// kernels it depends only on its column.
template <Real T>
ThreadGrid joined(const Engine<T>& engine, const Product<T>& p, ThreadGrid grid) {
  Path whole = gemm_blocks(engine, extent_of(p)).path;
  if (whole == Path::thin) {
    for (Index rank = 0; rank < grid.rows * grid.cols; ++rank) {
      Product<T> share = share_of(p, grid, rank);
      if (share.has_terms() && !thin_sums_alike(engine.thin, p, share)) return grid;
    }
    return {};
  }
  Extent smallest{p.m() / grid.rows, p.n() / grid.cols, p.k()};
  if (gemm_blocks(engine, smallest).path != whole) return grid;
  if (whole == Path::small) return smallest.m >= SmallShape::least_height ? ThreadGrid{} : grid;
  return engine.traits.fused ? ThreadGrid{1, grid.cols} : grid;
}

}  // namespace

/// Where a team does not pay, the shares of its grid are made one after another on the calling thread,
/// joined where that keeps the bits.
template <Real T>
Sharing sharing(const Engine<T>& engine, const Product<T>& p) {
  Index threads = threads_for(engine, extent_of(p));
  if (threads == 1) return {};
  if (engine.traits.team(extent_of(p).multiply_adds(), teams_sleep())) return {threads, true};
  return {threads, false, joined(engine, p, grid_for(engine, p, threads))};
}
template Sharing sharing(const Engine<float>&, const Product<float>&);
template Sharing sharing(const Engine<double>&, const Product<double>&);

}  // namespace vorn::blas::real_gemm
