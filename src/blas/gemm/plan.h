// The choices that a multiply makes from the processor table and the sizes: kernels, threads, path and
// blocks. They are all made here, from the tuning table, and the paths take them as they are given.
#pragma once

#include "blas/gemm/cuts.h"
#include "blas/gemm/kernel.h"
#include "blas/gemm/small_kernel.h"
#include "blas/gemm/thin.h"
#include "blas/gemm/thread_grid.h"
#include "blas/gemm/tuning.h"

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

/// The threads that a product asks for: 1 if it is too small to share.
template <Real T>
Index threads_for(const Engine<T>& engine, Extent size);

/// How a call is shared. A team of up to `threads` makes it if `team`, each thread the block of the grid for
/// the team that it gets; otherwise the calling thread makes the blocks of `in_turn` one after another.
struct Sharing {
  Index threads = 1;
  bool team = false;
  ThreadGrid in_turn = {};
};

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
