// What the single-complex kernels that hold an element of C in a pair of lanes share.
#pragma once

#include "frame/elements.h"
#include "frame/simd.h"

namespace vorn::blas::cgemm {

/// sum + x·y, rounded once if `Fused`, else the product rounded and then added.
template <bool Fused, Simd W>
VORN_INLINE W step(W x, W y, W sum) {
  if constexpr (Fused) {
    return fused_mul_add(x, y, sum);
  } else {
    return x * y + sum;
  }
}

/// A factor as the copies into the tiles take it, an element in each pair of lanes: x·re + swap(x)·(im·-1,
/// im·1), or where `unit` and the real part is one, x + swap(x)·(im·-1, im·1).
template <Simd W>
struct PairFactor {
  W re, im;
  bool unit;

  explicit PairFactor(Complex32 f, bool unit_allowed = false)
      : re(W::splat(f.re)), unit(unit_allowed && f.re == 1.0F) {
    const float minus = f.im * -1.0F, plus = f.im * 1.0F;
    im = W::generate([&](int l) { return l % 2 == 0 ? minus : plus; });
  }
  /// x times the factor, with the products by its real part unless `Unit`.
  template <bool Unit = false>
  VORN_INLINE W times(W x) const {
    return Unit ? x + swap_pairs(x) * im : x * re + swap_pairs(x) * im;
  }
  VORN_INLINE W operator()(W x) const { return unit ? times<true>(x) : times(x); }
};

}  // namespace vorn::blas::cgemm
