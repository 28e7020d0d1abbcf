#include "blas/gemm/plan.h"

#include "frame/isa.h"

namespace vorn::blas::real_gemm {
namespace {

// clang-format off
//                                 fused  least       least block caps                reduced caps        ample
constexpr DriverTraits dgemm_fma  {true,  {4,  6, 1}, {4,  6, 1}, {8192, 2048, 2048}, {8192,  384, 2048}, {512, 400}};
constexpr DriverTraits sgemm_fma  {true,  {4, 12, 1}, {4, 12, 1}, {8192, 4096, 4096}, {8192, 1280, 1024}, {512, 400}};
constexpr DriverTraits dgemm_sse2 {false, {4,  6, 1}, {8,  4, 1}, {4096, 8192, 4096}, {1200, 8192, 1024}, {  0, 400}};
constexpr DriverTraits sgemm_sse2 {false, {8, 12, 1}, {8,  4, 1}, {4096, 8192, 4096}, {1600, 8192, 1600}, {  0, 400}};
// clang-format on

/// The blocks of one processor class without fused multiply-add.
struct ClassBlocks {
  Index processor_class;
  Index mb, nb, wide_nb, kb;  ///< `wide_nb` serves a product of five or more blocks of `nb`
  Index skews, bufmult;
};

// clang-format off
constexpr ClassBlocks dgemm_blocks_sse2[] = {
    { 3, 24, 136, 256, 168,    6 + 2156, 1},
    { 2, 24, 136, 256, 168,    6 + 2156, 1},
    { 1, 28, 136, 256, 136,    6 +  492, 1},
    {-1, 16, 128, 256,  64,  518 +  780, 2},
    {-2, 16, 128, 256, 128,  518 +  780, 1},
    {-3, 16, 128, 128, 128,    6 + 1772, 1}};
constexpr ClassBlocks sgemm_blocks_sse2[] = {
    { 3, 48, 136, 256, 168,   12 + 4312, 2},
    { 2, 48, 136, 256, 168,   12 + 4312, 2},
    { 1, 56, 136, 256, 136,   12 + 4312, 2},
    {-1, 32, 128, 256,  64, 1036 + 1560, 4},
    {-2, 32, 128, 256, 128, 1036 + 1560, 2},
    {-3, 32, 128, 128, 128,   12 + 3544, 2}};
// clang-format on

constexpr Plan dgemm_blocks_fma_class3{Path::blocked, {752, 128, 104}, 6 + 652, 1};
constexpr Plan sgemm_blocks_fma_class3{Path::blocked, {752, 128, 104}, 108 + 5016, 2};

/// The single-precision small kernels of class 1 and of all other classes give the same bits, and so are one
/// instance. No plan leads to either.
constexpr SmallKernels<float> sgemm_smallkernels_sse2_class1 = small_kernels<float, Sse2>;
constexpr SmallKernels<float> sgemm_smallkernels_sse2_class23 = small_kernels<float, Sse2>;

template <Real T, class Isa>
constexpr ThinKernels<T> thin_kernels() {
  ThinKernels<T> kernels{thin_in_order<T, Isa>, nullptr};
  if constexpr (!Isa::fused) kernels.in_lanes = thin_in_lanes<T, Isa>;
  return kernels;
}

/// Only double precision takes the small path, and only up to this size.
constexpr Extent largest_small{70, 256, 256};
/// With fused multiply-add on the classes other than 3, packing was measured to pay sooner.
constexpr Extent largest_small_fitted{60, 60, 256};

template <Real T>
Plan blocks_sse2(const Engine<T>& engine, Extent size) {
  if (!is_single<T> && engine.processor_class >= 1 && size.within(largest_small)) return small_plan<T>;

  constexpr Index blocks_in_a_wide_product = 5;
  const auto& table = is_single<T> ? sgemm_blocks_sse2 : dgemm_blocks_sse2;
  const ClassBlocks& row = *std::ranges::find(table, engine.processor_class, &ClassBlocks::processor_class);
  Index mb = min(row.mb, round_down(size.m, engine.packed.shape.rows));
  Index nb = size.n >= blocks_in_a_wide_product * row.nb ? row.wide_nb : row.nb;
  return {Path::blocked, {mb, nb, row.kb}, row.skews, row.bufmult};
}

/// The blocks of the classes other than 3. A panel of B takes a quarter of the first-level cache and a chunk
/// of A half of the second; a step of either has the same bytes in both precisions. All of packed B stays
/// small enough for the allocator to keep from call to call, since fresh pages cost more than packing A
/// again.
template <Real T>
Plan fitted_to_caches(Plan plan, Index depth) {
  constexpr Index b_step_bytes = 48, a_element_bytes = 8, tile_rows = 8, whole_panels = 48;
  constexpr Index least_l1 = 32 << 10, least_l2 = 256 << 10, most_rows = 2048;
  constexpr Index packed_b_bytes = 16 << 20;
  Index kb = round_down(max(processor().l1_bytes, least_l1) / 4 / b_step_bytes, 8);
  Index rows = max(processor().l2_bytes, least_l2) / 2 / (a_element_bytes * min(depth, kb));
  plan.chunk = {std::clamp(round_down(rows, tile_rows), tile_rows, most_rows), whole_panels, kb};
  plan.most_cols = round_down(packed_b_bytes / Index{sizeof(T)} / depth, whole_panels);
  return plan;
}

template <Real T>
Plan blocks_fma(const Engine<T>& engine, Extent size) {
  bool class3 = engine.processor_class == 3;
  if (!is_single<T> && size.within(class3 ? largest_small : largest_small_fitted)) return small_plan<T>;
  Plan plan = is_single<T> ? sgemm_blocks_fma_class3 : dgemm_blocks_fma_class3;
  return class3 ? plan : fitted_to_caches<T>(plan, min(size.k, engine.traits.caps.k));
}

}  // namespace

template <Real T>
Engine<T> engine() {
  Index processor_class = processor().processor_class;
  return with_best_isa([&]<class Isa>(Isa) -> Engine<T> {
    const PackedKernel<T>& packed = packed_kernel<T, Isa>(processor_class);
    if constexpr (is_single<T>) {
      using Unfused = InstructionSet<Fusion::none, Isa::vector_bytes>;
      SmallKernels<T> small =
          processor_class == 1 ? sgemm_smallkernels_sse2_class1 : sgemm_smallkernels_sse2_class23;
      return {Isa::fused ? sgemm_fma : sgemm_sse2, processor_class, packed, small,
              thin_kernels<T, Unfused>()};
    } else {
      return {Isa::fused ? dgemm_fma : dgemm_sse2, processor_class, packed, small_kernels<T, Isa>,
              thin_kernels<T, Isa>()};
    }
  });
}
VORN_INSTANTIATE_REAL(engine);

template <Real T>
double gemm_parthresh(Index processor_class) {
  if (processor_class == 1) return 125'000;
  return is_single<T> ? 1'000'000 : 343'000;
}
VORN_INSTANTIATE_REAL(gemm_parthresh);

template <Real T>
Plan gemm_blocks(const Engine<T>& engine, Extent size) {
  if (!engine.traits.least.within(size)) return {Path::thin};
  return engine.traits.fused ? blocks_fma(engine, size) : blocks_sse2(engine, size);
}
VORN_INSTANTIATE_REAL(gemm_blocks);

}  // namespace vorn::blas::real_gemm
