// Transforms along the axes of a strided array: multiple, two- and three-dimensional, on threads.
#pragma once

#include "fft/complex/transform.h"

namespace vorn::fft {

/// One dimension, with its strides in the input and in the result.
struct Axis {
  Index length = 1;
  Index from = 0, to = 0;
  friend bool operator==(const Axis&, const Axis&) = default;
};

/// Arrays of more elements than this are shared among threads.
inline constexpr Index elements_for_a_thread = 8192;

template <Scalar T>
struct Arrays {
  const T* from;
  T* to;  ///< may be `from`
  std::array<Axis, 3> axes;
  bool reversed = false;  ///< the result is contiguous, with the last axis fastest
  T* spare = nullptr;     ///< room for a copy of the data, if the caller has any

  /// The elements of each array: `too_large` where they do not fit, which the entries refuse.
  Size size() const { return product(axes[0].length, axes[1].length, axes[2].length); }
};

/// One contiguous sequence of the transform's length. False, with nothing written, if memory runs out.
template <Scalar T, Index Room>
[[nodiscard]] bool run_sequence(const Transform<T, Room>& transform, const T* from, T* to);

template <Scalar T>
struct MadePasses;

/// The passes that the last call of `transform_axes` in each direction made, kept for the next calls of the
/// same plans that have its shape and scale: they run them on their own arrays, as made. Null until a call
/// makes them.
template <Scalar T>
struct KeptPasses {
  KeptPasses() = default;
  KeptPasses(const KeptPasses&) = delete;
  KeptPasses& operator=(const KeptPasses&) = delete;
  ~KeptPasses() { drop(); }
  void drop() {
    for (MadePasses<T>*& made : by_direction) drop(made);
  }
  static void drop(MadePasses<T>*& made);

  MadePasses<T>* by_direction[2] = {};  ///< forward, backward
};

/// Transforms along the first axes, one for each plan, and multiplies by `scale` along axis `scaled`. False,
/// with nothing written, if memory runs out. The passes of arrays small enough for one thread are kept in
/// `kept`, where it is given for these plans.
template <Scalar T>
[[nodiscard]] bool transform_axes(std::span<const Plan<T>> plans, Direction direction, RealOf<T> scale,
                                  Index scaled, const Arrays<T>& arrays, KeptPasses<T>* kept = nullptr);

/// The same as `transform_axes` with `kept`, for arrays of more than one sequence and at most
/// `elements_for_a_thread` elements that are not reversed in place, which it serves so.
template <Scalar T>
[[nodiscard]] bool transform_in_kept_passes(std::span<const Plan<T>> plans, Direction direction,
                                            RealOf<T> scale, Index scaled, const Arrays<T>& arrays,
                                            KeptPasses<T>& kept);

}  // namespace vorn::fft
