// The tuning of the multiplies, for each precision and processor class: the size from which threads share a
// product, the path that a product takes, and the blocks into which that path cuts it. Where a value follows
// from a kernel, it is read from the kernel's own description.
#pragma once

#include <algorithm>
#include <array>

#include "blas/gemm/cuts.h"
#include "blas/gemm/kernel.h"
#include "blas/gemm/thread_grid.h"

namespace vorn::blas {

/// Above this many multiply-adds a product is divided among threads: `class1` on processor class 1, and
/// `others` on every other class.
struct ThreadThreshold {
  double class1, others;

  constexpr double operator()(Index processor_class) const { return processor_class == 1 ? class1 : others; }
};

namespace real_gemm {

/// What sets apart the drivers of one precision with and without fused multiply-add.
struct DriverTraits {
  /// Fused drivers keep all of B packed, with alpha in it, and pack A chunk by chunk. The others do the
  /// reverse.
  bool fused;
  Extent least;        ///< a smaller product is thin
  Extent least_block;  ///< and so is a smaller block of the blocked path
  Extent caps;         ///< the largest block that is packed at once
  Extent reduced_caps;
  AmpleBlock ample;
};

/// The blocks of one processor class, and the largest product that it takes on the small path ({} if none).
struct ClassBlocks {
  Index processor_class;
  Extent largest_small;
  Index mb, nb, wide_nb, kb;  ///< `wide_nb` serves a product of at least `ClassBlocks::wide` blocks of `nb`
  Index skews, bufmult;

  static constexpr Index wide = 5;
};

/// The fused blocks of the classes other than 3, fitted to the caches of the processor table. A panel of B
/// takes a quarter of the first-level cache and a chunk of A half of the second. All of packed B stays small
/// enough for the allocator to keep from call to call, since fresh pages cost more than packing A again.
struct CacheFit {
  Index b_step_bytes;  ///< one step of the depth of a panel of B
  Index a_row_bytes;   ///< one row of a panel of A, in one step
  Index tile_rows;     ///< a chunk of A holds whole register tiles of two panels, as at 256 bits
  Index cols;          ///< the columns of a chunk of B, whole panels
  Index depth_granule = 8;
  Index least_l1 = 32 << 10, least_l2 = 256 << 10;  ///< assumed where the table reports less
  Index most_rows = 2048;
  Index packed_b_bytes = 16 << 20;

  static constexpr CacheFit of(const KernelShape& shape, Index element_bytes, Index cols) {
    return {.b_step_bytes = shape.b_format().step_size(shape.cols) * element_bytes,
            .a_row_bytes = shape.a_copies * element_bytes,
            .tile_rows = 2 * shape.rows,
            .cols = cols};
  }
};

/// One panel of A by one panel of B, one step deep.
constexpr Extent tile_of(const KernelShape& shape) { return {shape.rows, shape.cols, 1}; }

/// One real precision.
struct RealTuning {
  ThreadThreshold threads;
  DriverTraits fused, unfused;
  ClassBlocks fused_class3;
  /// The small path of the other fused classes, on which packing was measured to pay sooner.
  Extent fitted_largest_small;
  CacheFit fitted;
  std::array<ClassBlocks, 6> unfused_classes;
};

/// With fused multiply-add only class 3 has blocks of its own; on the others they follow the caches.
// clang-format off
inline constexpr RealTuning double_tuning{
    .threads = {125'000, 343'000},
    //          fused  least                      least block
    //                 caps                       reduced caps               ample
    .fused =   {true,  tile_of(dgemm_kernel_fma), tile_of(dgemm_kernel_fma),
                       {8192, 2048, 2048},        {8192,  384, 2048},        {512, 400}},
    .unfused = {false, {4,  6, 1},                {8,  4, 1},
                       {4096, 8192, 4096},        {1200, 8192, 1024},        {  0, 400}},
    //               class largest small  mb   nb   wide kb   skews       bufmult
    .fused_class3 = { 3, {70, 256, 256}, 752, 128, 128, 104,    6 +  652, 1},
    .fitted_largest_small = {60, 60, 256},
    .fitted = CacheFit::of(dgemm_kernel_fma, sizeof(double), 48),
    .unfused_classes = {{
        { 3, {70, 256, 256},  24, 136, 256, 168,    6 + 2156, 1},
        { 2, {70, 256, 256},  24, 136, 256, 168,    6 + 2156, 1},
        { 1, {70, 256, 256},  28, 136, 256, 136,    6 +  492, 1},
        {-1, {},              16, 128, 256,  64,  518 +  780, 2},
        {-2, {},              16, 128, 256, 128,  518 +  780, 1},
        {-3, {},              16, 128, 128, 128,    6 + 1772, 1}}}};

/// Single precision never takes the small path.
inline constexpr RealTuning single_tuning{
    .threads = {125'000, 1'000'000},
    .fused =   {true,  tile_of(sgemm_kernel_fma), tile_of(sgemm_kernel_fma),
                       {8192, 4096, 4096},        {8192, 1280, 1024},        {512, 400}},
    .unfused = {false, {8, 12, 1},                {8,  4, 1},
                       {4096, 8192, 4096},        {1600, 8192, 1600},        {  0, 400}},
    .fused_class3 = { 3, {},         752, 128, 128, 104,  108 + 5016, 2},
    .fitted_largest_small = {},
    .fitted = CacheFit::of(sgemm_kernel_fma, sizeof(float), 48),
    .unfused_classes = {{
        { 3, {},  48, 136, 256, 168,   12 + 4312, 2},
        { 2, {},  48, 136, 256, 168,   12 + 4312, 2},
        { 1, {},  56, 136, 256, 136,   12 + 4312, 2},
        {-1, {},  32, 128, 256,  64, 1036 + 1560, 4},
        {-2, {},  32, 128, 256, 128, 1036 + 1560, 2},
        {-3, {},  32, 128, 128, 128,   12 + 3544, 2}}}};
// clang-format on

template <Real T>
inline constexpr const RealTuning& tuning = is_single<T> ? single_tuning : double_tuning;

static_assert(double_tuning.fitted.cols % dgemm_kernel_fma.cols == 0 &&
              single_tuning.fitted.cols % sgemm_kernel_fma.cols == 0);

}  // namespace real_gemm

namespace zgemm {

inline constexpr ThreadThreshold thread_threshold{125'000, 1'000'000};
inline constexpr AmpleBlock ample{128, 400};

/// On classes 1 to 3 a product of at most this many columns takes the narrow path.
inline constexpr Index widest_narrow = 64;

/// The narrow path's caps, and its chunks of columns.
inline constexpr Extent narrow_caps{448, 512, 1024};
inline constexpr Index class1_column_step = 32, upper_column_step = 128;

/// The medium path's caps, with and without `VORN_REDUCE_MEM`.
inline constexpr Extent medium_caps{4096, 8192, 4096}, reduced_medium_caps{800, 8192, 800};

/// How the medium path cuts a product: blocks of rows, panels of columns and slices of the depth.
struct MediumBlocks {
  Extent units;
  Index gaps;  ///< elements that the size of WORK allows between the buffers
};

/// The medium blocks of one class. A product of at least `wide` panels takes `wide_cols` columns at a time.
struct MediumClass {
  Index processor_class;
  MediumBlocks blocks;
  Index wide_cols;

  static constexpr Index wide = 5;
};

// clang-format off
inline constexpr MediumClass medium_classes[] = {
    { 3, {{276, 208, 145}, 899 + 1814}, 208},
    { 2, {{ 12,  68, 168}, 899 + 1814}, 128},
    { 1, {{ 14,  68, 136},   3 +  134}, 128},
    {-1, {{  8,  64, 128}, 211 +  310}, 128},
    {-2, {{  8,  64, 128}, 211 +  310}, 128},
    {-3, {{  8,  64, 128}, 259 + 1446}, 128}};
// clang-format on

/// The medium blocks for an m by n product on this class. A block of rows holds no more than the product's
/// rows, in whole multiples of 4.
constexpr MediumBlocks medium_blocks(Index processor_class, Index m, Index n) {
  const MediumClass& row = *std::ranges::find(medium_classes, processor_class, &MediumClass::processor_class);
  MediumBlocks b = row.blocks;
  if (n >= MediumClass::wide * b.units.n) b.units.n = row.wide_cols;
  if (m < b.units.m) b.units.m = round_down(m, 4);
  return b;
}

}  // namespace zgemm

namespace cgemm {

/// The largest block, with and without `VORN_REDUCE_MEM`.
inline constexpr Extent usual_caps{4096, 4096, 4096}, reduced_caps{1600, 4096, 1024};

}  // namespace cgemm

}  // namespace vorn::blas
