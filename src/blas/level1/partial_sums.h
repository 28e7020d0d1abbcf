// What the dot-product kernels share: independent partial sums, and the tree that combines them.
#pragma once

#include <array>

#include "frame/elements.h"

namespace vorn::blas {

/// The balanced tree over N neighbours: (s0 + s1) + (s2 + s3), and so on.
template <int N, class Sums>
VORN_INLINE auto sum_pairwise(const Sums& sums, int first = 0) {
  if constexpr (N == 1) {
    return sums[first];
  } else {
    return sum_pairwise<N / 2>(sums, first) + sum_pairwise<N / 2>(sums, first + N / 2);
  }
}

/// The first `count` ≥ 1 reals, as many as fit, and zeros after them.
template <Simd V>
VORN_INLINE V load_up_to(const typename V::Element* from, Index count) {
  if (count >= V::lanes) return V::load(from);
  return V::generate(
      [&](int i) VORN_INLINE_LAMBDA { return i == 0 || (i + 1 < V::lanes && i < count) ? from[i] : 0; });
}

/// Partial sums that start from zero, but for element `Slot`, which starts from `seed`. They are laid over
/// `blocks` successive stretches of x and y of their own size, and each register of them becomes
/// `add(sum, x, y)` for the elements under it.
template <class Isa, class Sums, int Slot = 0, Scalar T, class Add>
VORN_INLINE Sums sum_blocks(T seed, Index blocks, const T* x, const T* y, Add add) {
  using V = Elements<T, Isa>;
  constexpr int registers = sizeof(Sums) / sizeof(V), width = per_register<T, Isa>;
  std::array<V, registers> sums;
  unrolled<registers>([&](int k) VORN_INLINE_LAMBDA {
    sums[k] = V::generate([&](int lane) VORN_INLINE_LAMBDA {
      return k * width + lane / reals_in<T> == Slot ? as_reals(&seed)[lane % reals_in<T>] : 0;
    });
  });
  for (; blocks > 0; --blocks, x += registers * width, y += registers * width)
    unrolled<registers>([&](int k) VORN_INLINE_LAMBDA {
      sums[k] = add(sums[k], load<V>(x + k * width), load<V>(y + k * width));
    });
  return unload<Sums>(sums);
}

}  // namespace vorn::blas
