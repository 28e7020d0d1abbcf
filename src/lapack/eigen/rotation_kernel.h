// The kernel of the batched rotations.
#pragma once

#include "lapack/eigen/rotation.h"

namespace vorn::lapack {

/// A line holds one entry of each of several vectors, side by side.
inline constexpr Index line_bytes = 128;

/// Applies `count` rotations to `line` and the lines that follow it at distances of `step` lines.
template <Scalar S, class Isa>
void rotate_lines(RealOf<S>* line, Index step, const Rotation<S>* rotations, Index count);

}  // namespace vorn::lapack
