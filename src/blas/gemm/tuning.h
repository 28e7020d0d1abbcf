// The tuning of the multiplies, for each precision and processor class: the size from which threads share a
// product, the path that a product takes, and the blocks into which that path cuts it. Where a value follows
// from a kernel, it is read from the kernel's own description.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "blas/gemm/cuts.h"
#include "blas/gemm/kernel.h"
#include "frame/processor.h"

namespace vorn::blas {

/// No multiply keeps more memory of its own than this, nor does any routine that packs for one: fresh pages
/// cost more than packing again, and the allocator keeps blocks of this size from call to call.
inline constexpr Index most_kept_bytes = 16 << 20;

/// The real multiply's buffers, for a product that finds no workspace large enough: a small product takes
/// no memory of the heap.
inline constexpr Index multiply_stack_bytes = 64 << 10;

/// The sums of a thin real product, which its callers may hold in `multiply_stack_bytes` beside it.
inline constexpr Index thin_multiply_stack_bytes = 32 << 10;

/// The most that a broad operand of few lines of a thin product takes on the stack, copied so that its lines
/// are adjacent.
inline constexpr Index copied_lines_bytes = 4 << 10;

/// Room on the stack for alpha·A and the copies of a small product of one kernel call.
inline constexpr Index at_once_bytes = 8 << 10;

/// Products of one thread that the fused blocked kernels make divide alike at columns that begin at multiples
/// of this (`divide_alike`): whole panels of both fused kernels.
inline constexpr Index column_granule = 48;

/// From this many multiply-adds on, waking a team and joining it takes less time than one thread takes for
/// the blocks of its grid in turn: where the team's threads sleep between regions, and where they spin.
struct TeamPays {
  double sleeping, spinning;

  constexpr bool operator()(double multiply_adds, bool sleep) const {
    return multiply_adds >= (sleep ? sleeping : spinning);
  }
};

/// A block of at least this size ends the search for a squarer grid of threads.
struct AmpleBlock {
  Index rows, cols;
};

/// How the search for a grid of threads turns. A grid of a prime number of threads shares the rows if each
/// block keeps `tall_block` rows or C is taller than `wide_for_a_prime`; any other search goes on to a
/// squarer grid while its blocks keep `short_block` rows or C is taller than `wide`, and else turns the grid
/// on its side.
struct GridSearch {
  int passes;
  Index tall_block, short_block;
  double wide_for_a_prime, wide;
};

inline constexpr GridSearch grid_search{
    .passes = 3, .tall_block = 128, .short_block = 96, .wide_for_a_prime = 0.5, .wide = 0.2};

/// The row of `processor_class` in a table of classes, which holds each class once, as `rows_are_whole`
/// checks. A table that was set with a class outside `processor_classes` is read as of the default class.
template <class Row, std::size_t Count>
constexpr const Row& row_of(const std::array<Row, Count>& rows, Index processor_class) {
  auto found = std::ranges::find(rows, processor_class, &Row::processor_class);
  if (found == rows.end()) found = std::ranges::find(rows, default_class, &Row::processor_class);
  return *found;
}

/// Whether each processor class has exactly one row.
template <class Row, std::size_t Count>
constexpr bool rows_are_whole(const std::array<Row, Count>& rows) {
  for (Index processor_class : processor_classes)
    if (std::ranges::count(rows, processor_class, &Row::processor_class) != 1) return false;
  return Count == processor_classes.size();
}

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
  TeamPays team;
};

/// The blocks of one processor class, and the largest product that it takes on the small path ({} if none).
struct ClassBlocks {
  Index processor_class;
  Extent largest_small;
  Index mb, nb, wide_nb, kb;  ///< `wide_nb` serves a product of at least `ClassBlocks::wide` blocks of `nb`
  Index skews, bufmult;
  /// The base panel width of LU on this class, a value of its own rather than one of the multiply's blocks;
  /// and the multiply-adds above which a product is divided among threads. Both are read from the rows of
  /// `RealTuning::unfused_classes`, whatever kernel the multiply runs.
  Index lu_width = 0;
  double threads = 0;
  /// Unfused: whether the last chunks of the depth are balanced (and, in double precision, the kernel packs B
  /// as it goes), and which variant of the unfused kernel the class runs.
  bool balanced = false;
  UnfusedKernel kernel = UnfusedKernel::plain;
  /// Fused: whether the class takes the measured blocks of `RealTuning::fused_class3` rather than blocks
  /// fitted to the caches. Also read from the rows of `RealTuning::unfused_classes`.
  bool own_fused = false;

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
  Index packed_b_bytes = most_kept_bytes;

  static constexpr CacheFit of(const KernelShape& shape, Index element_bytes, Index cols) {
    return {.b_step_bytes = shape.b_format().step_size(shape.cols) * element_bytes,
            .a_row_bytes = shape.a_copies * element_bytes,
            .tile_rows = 2 * shape.rows,
            .cols = cols};
  }
};

/// One panel of A by one panel of B, one step deep.
constexpr Extent tile_of(const KernelShape& shape) { return {shape.rows, shape.cols, 1}; }

/// The small path: the columns and depth of its chunks, and the rows of a transposed A that a workspace query
/// allows for copying at a time.
struct SmallPath {
  Index chunk_cols = 128, chunk_depth = 128;
  Index most_copied_rows = 896;
};

inline constexpr SmallPath small_path{};

/// The thin path. It sums C in place, band by band, where A is not transposed and C is at least as tall as
/// it is wide or has eight rows or more, with columns of at least `long_column` or a depth of at most
/// `short_depth`: the ends of C's columns may share cache lines with other threads' blocks, so short columns
/// are not passed over many times; but columns that the kernel holds in registers are passed over twice only,
/// once to scale them.
/// A band in place holds up to `in_place_bytes` of C, and one in scratch `thin_multiply_stack_bytes`, in
/// lengths of whole `length_granule` elements. Where C's columns lie a multiple of `spaced_columns_bytes`
/// apart, the elements of a row fall in at most an eighth of the sets of a first-level cache of 64 sets, and
/// sums in scratch go back into C along stretches of its rows short enough for those sets to hold their lines
/// until the next row comes to them.
struct ThinPath {
  Index long_column = 2048, short_depth = 16;
  Index in_place_bytes = 192 << 10;
  Index length_granule = 16;
  Index spaced_columns_bytes = 512;
  /// The first-level cache as it is taken to be: the bytes of one line in each set, and the lines of a set.
  Index cache_way_bytes = 64 * 64, cache_ways = 8;

  /// The sets of the first-level cache that the elements of a row of columns `ld` apart fall in, where the
  /// columns lie a multiple of `spaced_columns_bytes` apart; else 0. A way holds a power of two of elements,
  /// so its greatest common divisor with `ld` is the lower of the two powers of two.
  template <class T>
  constexpr Index row_sets(Index ld) const {
    Index size = sizeof(T), way = cache_way_bytes / size;
    if (ld % (spaced_columns_bytes / size) != 0) return 0;
    int shift = std::min(std::countr_zero(std::uint64_t(ld)), std::countr_zero(std::uint64_t(way)));
    return way >> shift;
  }

  /// The longest stretch, up to `length`, of a row of columns `ld` apart whose lines the first-level cache
  /// keeps together.
  template <class T>
  constexpr Index row_stretch(Index length, Index ld) const {
    const Index sets = row_sets<T>(ld);
    return sets == 0 ? length : min(length, cache_ways * sets);
  }

  /// Whether a row of columns `ld` apart falls in at most `most_crowded_sets` sets and has more elements
  /// than `crowded_set_lines` for each, or `crowded_four_set_lines` beside four. Short rows of such a C then
  /// take their stretches a column at a time: along the rows, in stretches whose lines those sets hold,
  /// `DGEMM` NT 3×121×6 took 1,520 ns with LDC 256 and 746 with LDC 128, down the columns 420 and 429, on
  /// a first-level cache of 48 KB in twelve ways. Beside eight sets, or fewer columns, the rows ran faster
  /// (`SGEMM` TT 2×50×26 and 2×64×26 with LDC 256 at 0.93 of their time down the columns, 2×80×26 at 1.1).
  Index most_crowded_sets = 4, crowded_set_lines = 12, crowded_four_set_lines = 16;
  template <class T>
  constexpr bool crowds_sets(Index length, Index ld) const {
    const Index sets = row_sets<T>(ld);
    const Index lines = sets < most_crowded_sets ? crowded_set_lines : crowded_four_set_lines;
    return sets > 0 && sets <= most_crowded_sets && length > lines * sets;
  }
};

inline constexpr ThinPath thin_path{};

/// What a workspace query of the blocked path allows for, beyond what the product touches: with fused
/// kernels `a_chunks` chunks of packed A and `extra_depth_chunks` chunks of packed B more than its depth
/// takes, and without them `b_chunks` chunks of packed B. The buffers are counted in whole first-level
/// caches, of at least `least_unit` elements.
struct Allowance {
  Index a_chunks = 2, extra_depth_chunks;
  Index b_chunks;
  Index least_unit = 1024;
};

/// The fused blocked path makes a block of one chunk in place, without packing, if its A takes at most this
/// much: the columns of C pass by it one group after another.
inline constexpr Index in_place_a_bytes = 32 << 10;

/// One real precision.
struct RealTuning {
  Allowance allowance;
  DriverTraits fused, unfused;
  ClassBlocks fused_class3;
  /// The small path of the other fused classes, on which packing was measured to pay sooner.
  Extent fitted_largest_small;
  CacheFit fitted;
  std::array<ClassBlocks, processor_classes.size()> unfused_classes;
};

/// Whether waking a team pays. Threads that spin join in a few microseconds: at order 64 a team made DGEMM
/// twice as fast and SGEMM 1.3 to 1.7 times. Below that, SGEMM of order 51 to 56 ran at 0.6 to 1.2 of one
/// thread on such a team, and at 0.89 to 1.0 with the shares of its grid in turn, joined into block columns
/// on one packed A. A team that sleeps costs about 50 us on 8 threads, as long as one thread takes for a
/// product of order 100 in double precision and 125 in single, and for half as much work without fused
/// multiply-add. Below that such a team made the products of order 64 to 100 slower than one thread; their
/// shares, made in turn, take about as long as the whole product.
inline constexpr TeamPays double_fused_team{1.1e6, 0}, double_unfused_team{1.1e6 / 2, 0};
inline constexpr TeamPays single_fused_team{2e6, 1 << 18}, single_unfused_team{2e6 / 2, 0};

/// With fused multiply-add the classes whose rows say `own_fused` (class 3) take the blocks measured on class
/// 3; on the others they follow the caches. The width of the vectors is not a row's: the kernels give the
/// same bits at 128 and 256 bits, and `wide_vectors` (`frame/isa.h`) runs classes 1 and 2 at 256.
///
/// The rows are measured values, and the plan test holds each of them to rules, not to its values: a small
/// path that begins where the thin one ends, threads above the threshold, chunks of whole register tiles and
/// (unfused) of whole panels of B within the caps, a depth in whole granules, packed B within what a
/// multiply keeps, and a team that pays no sooner than threads are wanted. Any value within the rules is
/// lawful: it changes the speed on its own class and, where it moves a product to another path or block,
/// the last bits, which follow the blocks. So an unfused class-3 `nb` of 132 (33 whole panels, a chunk of B
/// of 173 KB rather than 178 KB) or a class-2 `largest_small` of {60, 256, 256} (products of 61 to 70 rows
/// packed) break no path, cache or order of paths; only timing on a processor of that class tells them
/// from the measured rows.
// clang-format off
inline constexpr RealTuning double_tuning{
    .allowance = {.extra_depth_chunks = 1, .b_chunks = 2},
    //          fused  least                        least block
    //                 caps                         reduced caps         ample       team
    .fused =   {true,  tile_of(dgemm_kernel_fused), tile_of(dgemm_kernel_fused),
                       {8192, 2048, 2048},          {8192,  384, 2048},  {512, 400}, double_fused_team},
    .unfused = {false, {4,  6, 1},                  {8,  4, 1},
                       {4096, 8192, 4096},          {1200, 8192, 1024},  {  0, 400}, double_unfused_team},
    //               class largest small  mb   nb   wide kb   skews       bufmult
    .fused_class3 = { 3, {70, 256, 256}, 752, 128, 128, 104,    6 +  652, 1},
    .fitted_largest_small = {60, 60, 256},
    .fitted = CacheFit::of(dgemm_kernel_fused, sizeof(double), 48),
    //             class largest small mb   nb   wide kb   skews     bufmult LU   threads balanced kernel                    own fused
    .unfused_classes = {{
        { 3, {70, 256, 256}, 24, 136, 256, 168,   6 + 2156, 1, 104, 343'000, true,  UnfusedKernel::staggered, true},
        { 2, {70, 256, 256}, 24, 136, 256, 168,   6 + 2156, 1, 168, 343'000, true,  UnfusedKernel::staggered, false},
        { 1, {70, 256, 256}, 28, 136, 256, 136,   6 +  492, 1, 136, 125'000, true,  UnfusedKernel::plain,     false},
        {-1, {},             16, 128, 256,  64, 518 +  780, 2,  64, 343'000, false, UnfusedKernel::doubled_b, false},
        {-2, {},             16, 128, 256, 128, 518 +  780, 1, 128, 343'000, false, UnfusedKernel::plain,     false},
        {-3, {},             16, 128, 128, 128,   6 + 1772, 1, 128, 343'000, false, UnfusedKernel::plain,     false}}}};

/// Single precision never takes the small path.
inline constexpr RealTuning single_tuning{
    .allowance = {.extra_depth_chunks = 2, .b_chunks = 4},
    .fused =   {true,  tile_of(sgemm_kernel_fused), tile_of(sgemm_kernel_fused),
                       {8192, 4096, 4096},          {8192, 1280, 1024},  {512, 400}, single_fused_team},
    .unfused = {false, {8, 12, 1},                  {8,  4, 1},
                       {4096, 8192, 4096},          {1600, 8192, 1600},  {  0, 400}, single_unfused_team},
    .fused_class3 = { 3, {},         752, 128, 128, 104,  108 + 5016, 2},
    .fitted_largest_small = {},
    .fitted = CacheFit::of(sgemm_kernel_fused, sizeof(float), 48),
    .unfused_classes = {{
        { 3, {},  48, 136, 256, 168,   12 + 4312, 2, 168, 1'000'000, true,  UnfusedKernel::plain,     true},
        { 2, {},  48, 136, 256, 168,   12 + 4312, 2, 168, 1'000'000, true,  UnfusedKernel::plain,     false},
        { 1, {},  56, 136, 256, 136,   12 + 4312, 2, 136,   125'000, true,  UnfusedKernel::plain,     false},
        {-1, {},  32, 128, 256,  64, 1036 + 1560, 4,  64, 1'000'000, false, UnfusedKernel::doubled_b, false},
        {-2, {},  32, 128, 256, 128, 1036 + 1560, 2, 128, 1'000'000, false, UnfusedKernel::plain,     false},
        {-3, {},  32, 128, 128, 128,   12 + 3544, 2, 128, 1'000'000, false, UnfusedKernel::plain,     false}}}};
// clang-format on

template <Real T>
inline constexpr const RealTuning& tuning = is_single<T> ? single_tuning : double_tuning;

/// No class divides a product of up to this many multiply-adds, so its row need not be found.
template <Real T>
constexpr double least_parthresh =
    std::ranges::min(tuning<T>.unfused_classes, {}, &ClassBlocks::threads).threads;

/// The largest product that a class takes on the small path, with fused kernels or without ({} if none).
template <Real T>
constexpr Extent largest_small(bool fused, Index processor_class) {
  const ClassBlocks& row = row_of(tuning<T>.unfused_classes, processor_class);
  if (!fused) return row.largest_small;
  return row.own_fused ? tuning<T>.fused_class3.largest_small : tuning<T>.fitted_largest_small;
}

static_assert(rows_are_whole(double_tuning.unfused_classes),
              "the unfused double-precision blocks need one row for each processor class");
static_assert(rows_are_whole(single_tuning.unfused_classes),
              "the unfused single-precision blocks need one row for each processor class");
constexpr bool has_own_columns(const ClassBlocks& row) { return row.lu_width > 0 && row.threads > 0; }
static_assert(std::ranges::all_of(double_tuning.unfused_classes, has_own_columns) &&
                  std::ranges::all_of(single_tuning.unfused_classes, has_own_columns),
              "each class row needs a base width for LU and a thread threshold");
static_assert(std::ranges::all_of(single_tuning.unfused_classes,
                                  [](const ClassBlocks& row) { return row.largest_small == Extent{}; }) &&
                  single_tuning.fused_class3.largest_small == Extent{} &&
                  single_tuning.fitted_largest_small == Extent{},
              "single precision takes no small path, whose kernels no single-precision plan chooses");
static_assert(std::ranges::none_of(single_tuning.unfused_classes,
                                   [](const ClassBlocks& row) {
                                     return row.kernel == UnfusedKernel::staggered;
                                   }),
              "single precision has no staggered kernel");
static_assert(row_of(double_tuning.unfused_classes, double_tuning.fused_class3.processor_class).own_fused &&
                  row_of(single_tuning.unfused_classes, single_tuning.fused_class3.processor_class).own_fused,
              "the class on which the fused blocks were measured must take them");
static_assert(column_granule % dgemm_kernel_fused.cols == 0 && column_granule % sgemm_kernel_fused.cols == 0,
              "the column granule must hold whole panels of both fused kernels");
static_assert(double_tuning.fitted.cols % dgemm_kernel_fused.cols == 0,
              "the fitted double-precision chunks of B must hold whole panels of the fused kernel");
static_assert(single_tuning.fitted.cols % sgemm_kernel_fused.cols == 0,
              "the fitted single-precision chunks of B must hold whole panels of the fused kernel");

}  // namespace real_gemm

namespace zgemm {

inline constexpr AmpleBlock ample{128, 400};

/// A team whose threads sleep costs about 50 us to wake and join on 8 threads, about as long as one thread
/// takes for a product of order 58. Below that its blocks are made in turn. Threads that spin join at once.
inline constexpr TeamPays team{200'000, 0};

/// A product of fewer rows or columns than this takes the small path, which packs nothing.
inline constexpr Index least_packed = 4;

/// On the classes with a narrow step a product of at most this many columns takes the narrow path.
inline constexpr Index widest_narrow = 64;

/// The narrow path's caps.
inline constexpr Extent narrow_caps{448, 512, 1024};

/// From this depth on, the narrow path's partial sums wait in a small buffer rather than in C.
inline constexpr Index narrow_long_depth = 192;

/// A workspace query counts the buffers in whole first-level caches, of this many elements where the
/// processor table reports none.
inline constexpr Index default_l1_elements = 2048;

/// A query of the narrow path asks for nothing if each buffer holds at most this many elements.
inline constexpr Index narrow_stack_elements = 4092;

/// The medium path makes a block in bands of whole blocks of rows, with at most this many elements of packed
/// A and this many rows.
inline constexpr Index medium_band_elements = 1 << 20, medium_band_rows = 640;

/// The medium path reads a transposed B where it lies only where a slice's steps, a line of the first-level
/// cache each, take at most this many lines of one set. Lines that lie a multiple of `l1_set_span` bytes
/// apart fall into one set: steps 4 KB apart took twice as long as packed B at depths of 57 to 108.
inline constexpr Index b_lines_a_set = 6, l1_set_span = 4096;

/// The medium path's caps, with and without `VORN_REDUCE_MEM`.
inline constexpr Extent medium_caps{4096, 8192, 4096}, reduced_medium_caps{800, 8192, 800};

/// How the medium path cuts a product: blocks of rows, panels of columns and slices of the depth.
struct MediumBlocks {
  Extent units;
  Index gaps;  ///< elements that the size of WORK allows between the buffers
};

/// The rounding of the medium kernel that a class runs. The upper one fuses where the processor has fused
/// multiply-add, a choice of the kernel's own (`has_fma`); so is the vector width at which it runs.
enum class MediumRounding { lower_classes, class1, upper_classes };

/// The medium blocks of one class and its other choices. A product of at least `wide` panels takes
/// `wide_cols` columns at a time. A class with a `narrow_step` takes a product of at most `widest_narrow`
/// columns on the narrow path, in chunks of that many columns; one without (0) takes it on the medium path. A
/// `balanced` class halves a last stretch of the depth of between one and two slices.
struct MediumClass {
  Index processor_class;
  MediumBlocks blocks;
  Index wide_cols;
  Index narrow_step;
  bool balanced;
  MediumRounding rounding;
  double threads;  ///< above this many multiply-adds a product is divided among threads

  static constexpr Index wide = 5;
};

inline constexpr Index class1_column_step = 32, upper_column_step = 128;

// clang-format off
inline constexpr std::array<MediumClass, processor_classes.size()> medium_classes = {{
    //class  row, panel, slice  gaps        wide  narrow step         balanced rounding                       threads
    { 3, {{276, 208, 145}, 899 + 1814}, 208, upper_column_step,  true,  MediumRounding::upper_classes, 1'000'000},
    { 2, {{ 12,  68, 168}, 899 + 1814}, 128, upper_column_step,  true,  MediumRounding::upper_classes, 1'000'000},
    { 1, {{ 14,  68, 136},   3 +  134}, 128, class1_column_step, true,  MediumRounding::class1,          125'000},
    {-1, {{  8,  64, 128}, 211 +  310}, 128, 0,                  false, MediumRounding::lower_classes, 1'000'000},
    {-2, {{  8,  64, 128}, 211 +  310}, 128, 0,                  false, MediumRounding::lower_classes, 1'000'000},
    {-3, {{  8,  64, 128}, 259 + 1446}, 128, 0,                  false, MediumRounding::lower_classes, 1'000'000}}};
// clang-format on

static_assert(rows_are_whole(medium_classes), "the medium blocks need one row for each processor class");

/// The widest chunk of columns of the narrow path on any class, for which its buffers are made.
inline constexpr Index widest_narrow_step =
    std::ranges::max(medium_classes, {}, &MediumClass::narrow_step).narrow_step;

/// The medium blocks for an m by n product on this class. A block of rows holds no more than the product's
/// rows, in whole multiples of 4.
constexpr MediumBlocks medium_blocks(Index processor_class, Index m, Index n) {
  const MediumClass& row = row_of(medium_classes, processor_class);
  MediumBlocks b = row.blocks;
  if (n >= MediumClass::wide * b.units.n) b.units.n = row.wide_cols;
  if (m < b.units.m) b.units.m = round_down(m, 4);
  return b;
}

}  // namespace zgemm

namespace cgemm {

/// The largest block, with and without `VORN_REDUCE_MEM`.
inline constexpr Extent usual_caps{4096, 4096, 4096}, reduced_caps{1600, 4096, 1024};

/// The orders of the tiles with and without fused multiply-add.
inline constexpr Index fused_tile_size = 32, unfused_tile_size = 64;
inline constexpr Index largest_tile_size = max(fused_tile_size, unfused_tile_size);

/// A band of A holds at most this many elements of packed tiles: fresh memory is slow, and the allocator
/// keeps blocks of this size for the next call.
inline constexpr Index most_band_elements = most_kept_bytes / Index{sizeof(Complex32)};

/// Over a long depth a strip, with the A tiles that pass beside it, outgrows the second-level cache: one row
/// tile at a time would fetch every B block from further out at every call. So this many row tiles of a
/// strip take each B block in turn.
inline constexpr Index rows_together = 2;

/// The columns by which the cap of a share is raised, until the longer shares need no more blocks than the
/// shorter.
inline constexpr Index share_cap_step = 4;

/// A team whose threads sleep costs about 50 us to wake and join on 8 threads, which one thread takes for a
/// product of order 70. Threads that spin join in microseconds: on 8 of them a product of order 40 ran as
/// fast as on one, and from order 51 half as fast again, while its shares made in turn, each in strips of
/// its own, ran at 0.7 to 0.85 of one thread's speed.
inline constexpr TeamPays team{350'000, 1 << 16};

}  // namespace cgemm

}  // namespace vorn::blas
