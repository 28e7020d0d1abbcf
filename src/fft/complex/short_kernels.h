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

/// The same on `group` sequences at once, sequence k from `from + k * apart.from` into `to + k * apart.to`,
/// each in lanes of its own, with the bits of each alone. All are read before any is written.
template <Scalar T>
using GroupShortKernel = void (*)(RealOf<T> scale, Direction direction, const T* from, T* to, Strides apart);
template <Scalar T>
using GroupShortKernels = std::array<GroupShortKernel<T>, longest_short + 1>;

template <Scalar T, class Isa>
struct ShortKernelTable {
  /// The sequences that a kernel of `grouped` transforms at once: as many as fill a vector. Where that is 1,
  /// `grouped` holds none.
  static constexpr Index group = Isa::vector_bytes / Index(sizeof(T));
  static const ShortKernels<T> kernels;
  static const StridedShortKernels<T> strided;
  static const GroupShortKernels<T> grouped;
};

}  // namespace vorn::fft
