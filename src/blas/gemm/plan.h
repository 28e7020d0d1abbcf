// The choices that the multiplies make from the processor table and the sizes: kernels, threads, path and
// blocks, for the real precisions, for double complex and for single complex. They are all made here, from
// the tuning table, and the paths take them as they are given.
#pragma once

#include <optional>

#include "blas/gemm/cuts.h"
#include "blas/gemm/kernel.h"
#include "blas/gemm/small_kernel.h"
#include "blas/gemm/thin.h"
#include "blas/gemm/thread_grid.h"
#include "blas/gemm/tuning.h"
#include "blas/gemm/zgemm/medium_kernel.h"
#include "blas/gemm/zgemm/panel_kernel.h"
#include "blas/gemm/zgemm/thin_kernel.h"
#include "frame/processor.h"
#include "frame/threads.h"

namespace vorn::blas {

/// How a call is shared. A team of up to `threads` makes it if `team`, each thread the block of the grid for
/// the team that it gets; otherwise the calling thread makes the blocks of `in_turn` one after another. Where
/// `one_a` is not empty, those are block columns that share one packed A, cut in chunks of `one_a`. Where
/// `small` is set, the blocks of `in_turn` take the small path, whichever their size would choose.
struct Sharing {
  Index threads = 1;
  bool team = false;
  ThreadGrid in_turn = {};
  Extent one_a = {};
  bool small = false;
};

}  // namespace vorn::blas

namespace vorn::blas::real_gemm {

/// The drivers and kernels that serve this processor.
template <Real T>
struct Engine {
  const DriverTraits& traits;
  Index processor_class;
  const PackedKernel<T>& packed;
  SmallKernels<T> small;
  ThinKernels<T> thin;
};

template <Real T>
Engine<T> engine();

/// The thin path's kernels of `engine`, without the rest of it.
template <Real T>
ThinKernels<T> thin_engine();

/// Above this many multiply-adds a product is divided among threads.
template <Real T>
double gemm_parthresh(Index processor_class);

enum class Path { thin, small, blocked };

struct Plan {
  Path path;
  Extent chunk = {};
  /// These enter only the answer to a workspace query: the gaps between the buffers, and a factor in the size
  /// of the one that is packed chunk by chunk.
  Index skews = 0;
  Index bufmult = 1;
  Index most_cols = std::numeric_limits<Index>::max();  ///< lowers the driver's cap
  /// The unfused blocked path: whether the last chunks of the depth are balanced, and whether the kernel
  /// packs B itself where B is not transposed.
  bool balanced = true;
  bool kernel_packs_b = false;
  /// The unfused blocked path: whether its last chunks of columns are balanced too. Unbalanced, every chunk
  /// but the last is whole panels, as one chunk of all the columns is.
  bool balanced_cols = true;
};

template <Real T>
inline constexpr Plan small_plan{Path::small,
                                 {small_shape<T>.full_height, small_path.chunk_cols, small_path.chunk_depth}};

template <Real T>
Plan gemm_blocks(const Engine<T>& engine, Extent size);

/// How the blocked path cuts a product: into blocks that the buffers hold, and those into the plan's chunks.
struct Blocking {
  Plan plan;
  Extent caps;
  Extent block;
};

/// The blocks of a product of `size` on the blocked path. `VORN_REDUCE_MEM` is read here, and only where it
/// can make a difference.
Blocking blocking(const DriverTraits& traits, const Plan& plan, Extent size);

/// The plan of one share of `size`: its path and, on the blocked path, its blocks.
template <Real T>
Blocking plan_of(const Engine<T>& engine, Extent size);

/// How the blocked path cuts a product that it takes with fused kernels on one thread, in a single block of
/// rows and columns: the products that share a packed operand take it so. Nothing for any other product.
template <Real T>
std::optional<Blocking> one_block(const Engine<T>& engine, const Product<T>& p);

/// The threads that a product of more than `least_parthresh` multiply-adds asks for.
template <Real T>
Index threads_past_least(const Engine<T>& engine, Extent size);

/// The threads that a product asks for: 1 if it is too small to share. The least products are told inline,
/// from the sizes in registers.
template <Real T>
Index threads_for(const Engine<T>& engine, Extent size) {
  return size.multiply_adds() <= least_parthresh<T> ? 1 : threads_past_least(engine, size);
}

template <Real T>
Sharing sharing(const Engine<T>& engine, const Product<T>& p);

/// The grid of `threads` over C.
template <Real T>
ThreadGrid grid_for(const Engine<T>& engine, const Product<T>& p, Index threads) {
  return thread_grid(threads, p.m(), p.n(), engine.traits.ample);
}

template <Real T>
Product<T> share_of(const Product<T>& p, ThreadGrid grid, Index rank) {
  auto [rows, cols] = grid.block(rank, p.m(), p.n());
  return p.block(rows, cols);
}

}  // namespace vorn::blas::real_gemm

namespace vorn::blas::zgemm {

using Product = blas::Product<Complex64>;

/// What the double-complex plans read of the processor table, with the row of the class's thresholds found
/// once for every question that a call asks of them. Each plan names the kernel of its path.
struct Engine {
  /// Implicit: an engine is told by its class alone.
  Engine(Index class_of_processor)
      : processor_class(class_of_processor), medium(&row_of(medium_classes, class_of_processor)) {}

  Index processor_class;
  const MediumClass* medium;
};

inline Engine engine() { return {processor().processor_class}; }

/// Whether a product of `size` is divided among threads, and whether waking a team for it pays.
inline bool wants_threads(const Engine& engine, Extent size) {
  return size.multiply_adds() > engine.medium->threads;
}
inline bool team_pays(Extent size) { return team(size.multiply_adds(), teams_sleep()); }

/// The threads that a product asks for: 1 if it is too small to share.
inline Index threads_for(const Engine& engine, Extent size) {
  return wants_threads(engine, size) ? ompaaz() : 1;
}

/// How a call is shared: on a team; or in turn, where on the narrow path the blocks of a block column are
/// joined, since the panels of rows in which an element lies do not change its bits there unless they are
/// small.
Sharing sharing(const Engine& engine, const Product& p);

/// Whether products made one after another on one team (`multiply_on_one_team`) wake the team for `p`.
inline bool wakes_team(const Engine& engine, const Product& p) {
  return p.has_terms() && threads_for(engine, extent_of(p)) > 1 && team_pays(extent_of(p));
}

/// The blocks of the grid in which such products make `p`, on a team of `team_threads`: those of the team,
/// or where it was not woken those of the team that it would have had. Inside a team a region would have one
/// thread, so the team's own size is taken there.
inline Index blocks_on_one_team(const Engine& engine, const Product& p, Index team_threads) {
  if (!p.has_terms() || !wants_threads(engine, extent_of(p))) return 1;
  return team_threads > 1 ? team_threads : ompaaz();
}

/// The grid of `threads` over C.
ThreadGrid grid_for(const Product& p, Index threads);

enum class Path { small, narrow, medium };

/// How a share is made: its path, and on the others than the small one its kernel, the caps of its blocks
/// and the units that cut them. The narrow path cuts a block in panels of rows, chunks of columns and chunks
/// of the depth; the medium path in blocks of rows, panels of columns and slices of the depth.
struct Plan {
  Path path;
  Extent caps = {};
  Extent units = {};
  Index gaps = 0;         ///< medium: the elements that the size of WORK allows between the buffers
  bool balanced = false;  ///< medium: a last stretch of between one and two slices is halved
  bool buffered = false;  ///< narrow: the partial sums wait in a small buffer rather than in C
  void (*medium)(const Rounding&, const Slice&) = nullptr;
  void (*thin)(const Rounding&, const ThinSlice&) = nullptr;  ///< medium, at a short depth
  Rounding rounding = {};                                     ///< of the medium kernel
  void (*narrow)(const PanelProduct&, const Operand<Complex64>&, SplitStep*) = nullptr;
};

/// A product of fewer rows or columns than `least_packed` takes the small path, which packs nothing.
inline bool is_small(Extent size) { return size.m < least_packed || size.n < least_packed; }
inline bool is_small(const Product& p) { return is_small(extent_of(p)); }

inline Path path_of(const Engine& engine, Extent size) {
  if (is_small(size)) return Path::small;
  return engine.medium->narrow_step > 0 && size.n <= widest_narrow ? Path::narrow : Path::medium;
}
inline Path path_of(const Engine& engine, const Product& share) { return path_of(engine, extent_of(share)); }

/// The plan of a share that packs.
Plan packing_plan_of(const Engine& engine, const Product& share);

inline Plan plan_of(const Engine& engine, const Product& share) {
  return is_small(share) ? Plan{Path::small} : packing_plan_of(engine, share);
}

/// How the medium path makes one block of a share: in the plan's units, with blocks of rows no taller than
/// the block, in bands of whole blocks of rows of at most `height` rows. A band bounds the buffers and
/// changes no bit of C.
struct MediumBands {
  Extent units;
  Index height;
};
MediumBands medium_bands(const Plan& plan, Extent block);

/// The size of WORK that a share asks for on its plan's path.
Index work_of(const Plan& plan, const Product& share);

}  // namespace vorn::blas::zgemm

namespace vorn::blas::cgemm {

/// How a region of the single-complex routines runs. Its columns are cut into `shares`, which a team of as
/// many threads takes if `team`, and else the calling thread; it takes products of at most `size`, and
/// `c_tiles` row tiles of a strip take each B block in turn.
struct Region {
  Index shares;
  Extent size;
  bool team;
  Index c_tiles;
};

Region region_for(Index shares, Extent size);

/// The largest block of a product of `n` columns on `shares`. Its columns are those of one share, and are
/// raised until the longer shares need no more blocks than the shorter. `VORN_REDUCE_MEM` is read here.
Extent block_caps(Index n, Index shares);

/// How many rows of an m by k matrix are packed at once: whole tiles, so that the bands change no result.
Index band_height(Index m, Index k);

/// How CGEMM cuts a product: blocks within `caps`, bands of `height` rows of A, and the region that takes
/// them, whose size has the depth of a block.
struct Plan {
  Extent caps;
  Index height;
  Region region;
};

/// The plan for a product of `size` on `shares` within `caps`; a block takes at most `caps.k` of its depth.
Plan plan_for(Extent size, Index shares, Extent caps);

/// The plan for `p` on `shares`: with the usual caps, or with the caps of a product that has no memory but
/// for one tile of each operand.
Plan plan_of(const Product<Complex32>& p, Index shares);
Plan least_plan_of(const Product<Complex32>& p, const Plan& usual);

/// The plan for a product of `size` whose A is packed over its whole depth, on `shares`: CSYMM's and CHEMM's
/// A written out in full, and the triangle of CTRMM and CTRSM. The caps clip its bands but not its depth: a
/// cut in the depth sends C once more through the copy by (1, 0) of its tiles, which turns an infinite real
/// part's finite partner into NaN, and the next copy the infinity too.
Plan whole_depth_plan_of(Extent size, Index shares);

/// The region of such a product that has no memory for its tiles: each thread makes each tile of A, and
/// each B block, when a product needs it, in a second C tile and a B block of its own.
Region tile_by_tile_region(Extent size, Index shares);

}  // namespace vorn::blas::cgemm
