// The choices that a multiply makes from the processor table and the sizes: kernels, path and blocks.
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

}  // namespace vorn::blas::real_gemm
