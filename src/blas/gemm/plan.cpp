#include "blas/gemm/plan.h"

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

}  // namespace vorn::blas::real_gemm
