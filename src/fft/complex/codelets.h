// The transforms of the short lengths, each one butterfly, run straight from the caller's arrays.
#pragma once

#include "fft/modes.h"
#include "frame/scalar.h"

namespace vorn::fft {

/// Transforms the n values at `from` into `to`, which may be `from`, and multiplies them by `scale`: the
/// inputs for 3 and 5 points, else the outputs. For the short lengths of 2 points or more.
template <Scalar T, class Isa>
void run_codelet(Index n, Direction direction, RealOf<T> scale, const T* from, T* to);

}  // namespace vorn::fft
