#include "blas/gemm/plan.h"

#include "blas/gemm/cgemm/tiles.h"
#include "blas/gemm/gemm.h"
#include "blas/gemm/reduce_mem.h"
#include "blas/gemm/zgemm/paths.h"
#include "frame/isa.h"

namespace vorn::blas::real_gemm {
namespace {

template <Real T, class Isa>
constexpr ThinKernels<T> thin_kernels() {
  ThinKernels<T> kernels{thin_in_order<T, Isa>, nullptr, lines_held<T>(Isa::vector_bytes)};
  if constexpr (!Isa::fused) kernels.in_lanes = thin_in_lanes<T, Isa>;
  return kernels;
}

template <Real T>
Plan blocks_unfused(const Engine<T>& engine, Extent size) {
  if (size.within(largest_small<T>(false, engine.processor_class))) return small_plan<T>;
  const ClassBlocks& row = row_of(tuning<T>.unfused_classes, engine.processor_class);
  Index mb = min(row.mb, round_down(size.m, engine.packed.shape.rows));
  Index nb = size.n >= ClassBlocks::wide * row.nb ? row.wide_nb : row.nb;
  Plan plan{Path::blocked, {mb, nb, row.kb}, row.skews, row.bufmult};
  // Where a class balances the depth, the double-precision kernel packs B as it goes.
  plan.balanced = row.balanced;
  plan.kernel_packs_b = !is_single<T> && plan.balanced;
  return plan;
}

/// The blocks of the fused classes that have none of their own, as `CacheFit` says.
template <Real T>
Plan fitted_to_caches(Plan plan, Index depth) {
  const CacheFit& fit = tuning<T>.fitted;
  Index kb = round_down(max(processor().l1_bytes, fit.least_l1) / 4 / fit.b_step_bytes, fit.depth_granule);
  // The quotients by the depth are taken apart from those by constants, which cost no division: a product of
  // one step, whose plan costs it more than the rest of its driver, takes none.
  Index rows = max(processor().l2_bytes, fit.least_l2) / 2 / fit.a_row_bytes;
  Index most_cols = fit.packed_b_bytes / Index{sizeof(T)};
  if (depth > 1) rows /= min(depth, kb), most_cols /= depth;
  plan.chunk = {std::clamp(round_down(rows, fit.tile_rows), fit.tile_rows, fit.most_rows), fit.cols, kb};
  plan.most_cols = round_down(most_cols, fit.cols);
  return plan;
}

template <Real T>
Plan blocks_fused(const Engine<T>& engine, Extent size) {
  if (size.within(largest_small<T>(true, engine.processor_class))) return small_plan<T>;
  const ClassBlocks& class3 = tuning<T>.fused_class3;
  bool own = row_of(tuning<T>.unfused_classes, engine.processor_class).own_fused;
  Plan plan{Path::blocked, {class3.mb, class3.nb, class3.kb}, class3.skews, class3.bufmult};
  return own ? plan : fitted_to_caches<T>(plan, min(size.k, engine.traits.caps.k));
}

/// The thin kernels of `Isa`; single precision has only unfused ones.
template <Real T, class Isa>
constexpr ThinKernels<T> thin_kernels_of() {
  return thin_kernels<T, InstructionSet<is_single<T> ? Fusion::none : Isa::fusion, Isa::vector_bytes>>();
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
      return {traits, processor_class, packed, small_kernels<T, Sse2>, thin_kernels_of<T, Isa>()};
    } else {
      return {traits, processor_class, packed, small_kernels<T, Isa>, thin_kernels_of<T, Isa>()};
    }
  });
}
VORN_INSTANTIATE_REAL(engine);

template <Real T>
ThinKernels<T> thin_engine() {
  return with_best_isa([]<class Isa>(Isa) { return thin_kernels_of<T, Isa>(); });
}
VORN_INSTANTIATE_REAL(thin_engine);

template <Real T>
double gemm_parthresh(Index processor_class) {
  return row_of(tuning<T>.unfused_classes, processor_class).threads;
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
Blocking plan_of(const Engine<T>& engine, Extent size) {
  Plan plan = gemm_blocks(engine, size);
  return plan.path == Path::blocked ? blocking(engine.traits, plan, size) : Blocking{plan, {}, {}};
}
VORN_INSTANTIATE_REAL(plan_of);

template <Real T>
std::optional<Blocking> one_block(const Engine<T>& engine, const Product<T>& p) {
  Extent size = extent_of(p);
  bool alone = threads_for(engine, size) == 1;
  if (!engine.traits.fused || !p.has_terms() || !alone) return {};
  Blocking cuts = plan_of(engine, size);
  if (cuts.plan.path != Path::blocked || cuts.plan.chunk.m % engine.packed.shape.rows != 0) return {};
  if (cuts.block.m < size.m || cuts.block.n < size.n ||
      !engine.traits.least_block.within({size.m, size.n, 1}))
    return {};
  return cuts;
}
VORN_INSTANTIATE_REAL(one_block);

template <Real T>
Index threads_past_least(const Engine<T>& engine, Extent size) {
  return size.multiply_adds() > gemm_parthresh<T>(engine.processor_class) ? ompaaz() : 1;
}
VORN_INSTANTIATE_REAL(threads_past_least);

namespace {

/// Joins the shares wherever that keeps the way in which an element is summed. On the small and the thin
/// paths that does not depend on its place; under the fused blocked kernels it depends only on its column.
template <Real T>
ThreadGrid joined(const Engine<T>& engine, const Product<T>& p, ThreadGrid grid) {
  Path whole = gemm_blocks(engine, extent_of(p)).path;
  if (whole == Path::thin) return {};
  Extent smallest{p.m() / grid.rows, p.n() / grid.cols, p.k()};
  if (gemm_blocks(engine, smallest).path != whole) return grid;
  if (whole == Path::small) return smallest.m >= SmallShape::least_height ? ThreadGrid{} : grid;
  return engine.traits.fused ? ThreadGrid{1, grid.cols} : grid;
}

/// Where every block of `grid` takes the small path and the whole product another, the fewest bands of rows,
/// of even height, whose height that path takes. As it sums an element alike wherever it lies, they give the
/// blocks' bits in fewer calls; it cuts their columns in chunks of its own. Nothing for any other grid.
template <Real T>
std::optional<ThreadGrid> small_bands(const Engine<T>& engine, const Product<T>& p, ThreadGrid grid) {
  auto small = [&](Extent size) { return gemm_blocks(engine, size).path == Path::small; };
  Extent smallest{p.m() / grid.rows, p.n() / grid.cols, p.k()};
  Extent largest{ceil_div(p.m(), grid.rows), ceil_div(p.n(), grid.cols), p.k()};
  if (small(extent_of(p)) || smallest.m < SmallShape::least_height || !small(smallest) || !small(largest))
    return {};
  // At the grid's rows at the latest the bands are as high as its blocks. Where B alone is transposed they
  // keep the grid's columns: NT of order 64 on 4 threads ran at 0.76 of one thread in whole rows, at 0.83 so,
  // where TT of order 61 ran at 0.80 in whole rows and 0.70 in the grid's columns.
  ThreadGrid bands{1, p.b.is_transposed() && !p.a.is_transposed() ? grid.cols : 1};
  while (!small({ceil_div(p.m(), bands.rows), largest.n, p.k()})) ++bands.rows;
  return bands;
}

/// The chunk with which the block columns of `grid` share one packed A, if each of them takes the fused
/// blocked path in one block of one chunk of rows and of depth, all in the same chunks: then that is all
/// that the two ways differ by. Empty for any other grid.
template <Real T>
Extent one_a_of(const Engine<T>& engine, const Product<T>& p, ThreadGrid grid) {
  if (!engine.traits.fused || grid.rows != 1 || grid.cols < 2) return {};
  Extent chunk{};
  for (Index rank = 0; rank < grid.cols; ++rank) {
    Extent size{p.m(), grid.block(rank, p.m(), p.n()).cols.size(), p.k()};
    Blocking cuts = plan_of(engine, size);
    if (cuts.plan.path != Path::blocked || !engine.traits.least_block.within(size)) return {};
    Extent one{cuts.plan.chunk.m, size.n, cuts.plan.chunk.k};
    if (!size.within(cuts.block) || !size.within(one) || (rank > 0 && cuts.plan.chunk != chunk)) return {};
    chunk = cuts.plan.chunk;
  }
  return chunk;
}

}  // namespace

/// Where a team does not pay, or would run every share on the calling thread as the cores are taken, the
/// shares of its grid are made one after another on the calling thread, joined where that keeps the bits.
template <Real T>
Sharing sharing(const Engine<T>& engine, const Product<T>& p) {
  Index threads = threads_for(engine, extent_of(p));
  if (threads == 1) return {};
  if (engine.traits.team(extent_of(p).multiply_adds(), teams_sleep()) && threads_at_hand(threads) > 1)
    return {threads, true};
  ThreadGrid grid = grid_for(engine, p, threads);
  if (auto bands = small_bands(engine, p, grid)) return {threads, false, *bands, {}, true};
  ThreadGrid in_turn = joined(engine, p, grid);
  return {threads, false, in_turn, one_a_of(engine, p, in_turn)};
}
template Sharing sharing(const Engine<float>&, const Product<float>&);
template Sharing sharing(const Engine<double>&, const Product<double>&);

}  // namespace vorn::blas::real_gemm

namespace vorn::blas {

template <Real T>
bool divide_alike(Extent whole, Extent part) {
  using namespace real_gemm;
  Engine<T> chosen = engine<T>();
  auto blocked = [&](Extent size) { return gemm_blocks(chosen, size).path == Path::blocked; };
  bool alone = threads_for(chosen, whole) == 1;
  return chosen.traits.fused && alone && blocked(whole) && blocked(part);
}
template bool divide_alike<float>(Extent, Extent);
template bool divide_alike<double>(Extent, Extent);

}  // namespace vorn::blas

namespace vorn::blas::zgemm {

ThreadGrid grid_for(const Product& p, Index threads) {
  return thread_grid(threads, p.m(), p.n(), ample, AtSquare::go_on);
}

Sharing sharing(const Engine& engine, const Product& p) {
  Extent size = extent_of(p);
  Index threads = threads_for(engine, size);
  if (threads == 1) return {};
  if (team_pays(size)) return {threads, true};
  ThreadGrid grid = grid_for(p, threads);
  Product least = p.block({0, p.m() / grid.rows}, {0, p.n() / grid.cols});
  bool joined = path_of(engine, p) == Path::narrow && !is_small(least);
  return {threads, false, joined ? ThreadGrid{1, grid.cols} : grid};
}

Plan packing_plan_of(const Engine& engine, const Product& share) {
  auto medium = []<class Isa>(Isa) { return &medium_kernel<Isa>; };
  auto thin = []<class Isa>(Isa) { return &thin_kernel<Isa>; };
  const MediumClass& row = *engine.medium;
  if (path_of(engine, share) == Path::narrow) {
    return {.path = Path::narrow,
            .caps = narrow_caps,
            .units = {panel_rows, row.narrow_step, panel_depth},
            .buffered = share.k() >= narrow_long_depth,
            .narrow = with_unfused_isa([]<class Isa>(Isa) { return &gather_and_multiply<Isa>; })};
  }
  MediumBlocks blocks = medium_blocks(engine.processor_class, share.m(), share.n());
  Plan plan{.path = Path::medium,
            .caps = reduce_memory() ? reduced_medium_caps : medium_caps,
            .units = blocks.units,
            .gaps = blocks.gaps,
            .balanced = row.balanced,
            .medium = with_unfused_isa(medium),
            .thin = with_unfused_isa(thin),
            .rounding = kernel_lower_classes};
  if (row.rounding == MediumRounding::class1) {
    plan.rounding = kernel_class1;
  } else if (row.rounding == MediumRounding::upper_classes && has_fma()) {
    plan.medium = with_fused_isa(medium);
    plan.thin = with_fused_isa(thin);
    plan.rounding = kernel_fused;
  } else if (row.rounding == MediumRounding::upper_classes) {
    plan.rounding = kernel_class23;
  }
  return plan;
}

MediumBands medium_bands(const Plan& plan, Extent block) {
  Extent units = plan.units;
  // Only the last block of a share taller than the caps can be shorter than the share's blocks of rows. Its
  // blocks of rows are whole pairs, not fours as the share's: a block of 4j + 3 rows in fours would leave
  // three rows to be made one by one, which can round two of them otherwise.
  if (block.m < units.m) units.m = round_down(block.m, pair);
  // A block that one band holds, told without the divisions below, which took a tenth of the frame of
  // `ZGEMM('N','N', 5,116,5, ...)`: its rows are within the band's, and its elements within a band's.
  if (block.m <= medium_band_rows && block.m * block.k <= medium_band_elements) return {units, block.m};
  Index most = min(medium_band_elements / block.k, medium_band_rows);
  return {units, min(round_up(ceil_div(block.m, ceil_div(block.m, most)), units.m), block.m)};
}

namespace {

/// The WORK that a query asks for on behalf of three buffers: each fills whole level-1 caches, and one more
/// lets them start on such a boundary.
Index work_for_buffers(Index a, Index b, Index c) {
  Index l1 = processor().l1_bytes / Index{sizeof(Complex64)};
  if (l1 <= 0) l1 = default_l1_elements;
  return next_multiple(a, l1) + next_multiple(b, l1) + next_multiple(c, l1) + l1 + 1;
}

}  // namespace

Index work_of(const Plan& plan, const Product& share) {
  if (plan.path == Path::small) return 1;
  const Extent units = plan.units;
  if (plan.path == Path::narrow) {
    const bool b_in_place = share.b.op == Op::none && share.alpha == 1.0;
    Index depth = round_up(min(share.k(), plan.caps.k), panel_depth);
    Index b_size = b_in_place ? 1 : (panel_depth + depth - 1) * units.n;
    if (b_size <= narrow_stack_elements) return 1;
    return work_for_buffers(panel_rows * panel_depth, b_size, panel_rows * units.n);
  }
  Index rows = next_multiple(min(share.m(), plan.caps.m), units.m);
  Index depth = next_multiple(min(share.k(), plan.caps.k), units.k);
  Index l2 = max(processor().l2_bytes, 0) / Index{sizeof(Complex64)};
  return plan.gaps + work_for_buffers(rows * depth + l2, 2 * units.n * units.k + l2, 2 * rows * units.n + l2);
}

}  // namespace vorn::blas::zgemm

namespace vorn::blas::cgemm {

Region region_for(Index shares, Extent size) {
  Index c_tiles = max(1, min(ceil_div(size.m, tile_size()), rows_together));
  return {shares, size, team(size.multiply_adds(), teams_sleep()), c_tiles};
}

// Bands are whole tiles, so that they change no result: the caps must keep them so.
static_assert(usual_caps.m % largest_tile_size == 0 && reduced_caps.m % largest_tile_size == 0);
static_assert(largest_tile_size % fused_tile_size == 0);

Extent block_caps(Index n, Index shares) {
  Extent caps = reduce_memory() ? reduced_caps : usual_caps;
  while (n >= shares && n % shares != 0 && n / shares % caps.n == 0) caps.n += share_cap_step;
  return caps;
}

Index band_height(Index m, Index k) {
  Index u = tile_size(), most_tiles = max(1, most_band_elements / (u * round_up(k, u))),
        tiles = ceil_div(m, u);
  return u * ceil_div(tiles, ceil_div(tiles, most_tiles));
}

Plan plan_for(Extent size, Index shares, Extent caps) {
  Index depth = min(size.k, caps.k), height = min(band_height(size.m, depth), caps.m);
  return {caps, height, region_for(shares, {min(height, size.m), size.n, depth})};
}

Plan plan_of(const Product<Complex32>& p, Index shares) {
  return plan_for(extent_of(p), shares, block_caps(p.n(), shares));
}

Plan least_plan_of(const Product<Complex32>& p, const Plan& usual) {
  Index u = tile_size();
  return plan_for(extent_of(p), usual.region.shares, {u, usual.caps.n, u});
}

Plan whole_depth_plan_of(Extent size, Index shares) {
  Extent caps = block_caps(size.n, shares);
  return plan_for(size, shares, {caps.m, caps.n, size.k});
}

Region tile_by_tile_region(Extent size, Index shares) {
  Index u = tile_size();
  return region_for(shares, {2 * u, size.n, u});
}

}  // namespace vorn::blas::cgemm
