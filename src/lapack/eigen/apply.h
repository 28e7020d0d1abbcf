// Applying recorded rotations to vectors. Every vector receives them in the order in which they were made, so
// the result does not depend on how the vectors are grouped or shared among threads.
#pragma once

#include "lapack/eigen/rotation_kernel.h"
#include "lapack/eigen/sink.h"

namespace vorn::lapack {

/// The vectors that go through a batch together.
template <Scalar T>
inline constexpr Index strip_width = line_bytes / sizeof(T);

/// Applies a batch to at most `strip_width` vectors, by way of a `panel` with a line for each entry.
/// The vectors are zero outside the entries `support`, which is kept true; rotations of zeros are left out.
template <Scalar T, Scalar S>
void apply_batch(const Batch<S>& batch, const Vectors<T>& strip, Range& support, T* panel);

/// Applies one sweep in place, with the vectors shared among threads. It needs no memory.
template <Scalar T>
void apply_sweep(Sweep sweep, const Rotation<RealOf<T>>* rotations, const Vectors<T>& vectors);

}  // namespace vorn::lapack
