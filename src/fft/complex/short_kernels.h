// The transforms of the short lengths, each one butterfly, run straight from the caller's arrays.
#pragma once

#include <array>

#include "fft/complex/plan.h"
#include "fft/modes.h"

namespace vorn::fft {

/// Transforms the values at `from` into `to`, which may be `from`, and multiplies them by `scale`: the inputs
/// where the butterfly of the length scales them (3 and 5 points), else the outputs.
template <Scalar T>
using ShortKernel = void (*)(RealOf<T> scale, Direction direction, const T* from, T* to);

/// The same on values `from` and `to` apart, with the same bits.
struct Strides {
  Index from = 1, to = 1;
};
template <Scalar T>
using StridedShortKernel = void (*)(RealOf<T> scale, Direction direction, const T* from, T* to,
                                    Strides strides);

/// The kernel of each length of `short_lengths`, by length; null at every other.
template <Scalar T>
using ShortKernels = std::array<ShortKernel<T>, longest_short + 1>;
template <Scalar T>
using StridedShortKernels = std::array<StridedShortKernel<T>, longest_short + 1>;

template <Scalar T, class Isa>
struct ShortKernelTable {
  static const ShortKernels<T> kernels;
  static const StridedShortKernels<T> strided;
};

}  // namespace vorn::fft
