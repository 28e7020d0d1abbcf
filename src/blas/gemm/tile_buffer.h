// How the kernels of the real and double-complex multiplies carry their sums from chunk to chunk of the
// depth.
#pragma once

#include "frame/views.h"

namespace vorn::blas {

/// Where the product P of a kernel's call goes. S is the tile buffer.
enum class Mode {
  start,       ///< S = P
  accumulate,  ///< S = P + S
  finish,      ///< C = (P + S) + beta·C
  direct,      ///< C = P + beta·C
};

/// Up to two chunks of the depth go straight into C. With more, their sums wait in the tile buffer.
constexpr bool uses_tile_buffer(Index depth, Index chunk_depth) { return depth > 2 * chunk_depth; }

/// The mode of the call that takes these steps of the depth.
constexpr Mode mode_of(Range steps, Index depth, Index chunk_depth) {
  if (!uses_tile_buffer(depth, chunk_depth)) return Mode::direct;
  if (steps.first == 0) return Mode::start;
  return steps.end == depth ? Mode::finish : Mode::accumulate;
}

}  // namespace vorn::blas
