// What the inputs or outputs of a butterfly are multiplied by, known when its code is made, so that the
// multiplications that change no bit can be left out.
#pragma once

#include "frame/scalar.h"
#include "frame/simd.h"

namespace vorn::fft {

template <Simd V>
struct Split;

/// What a factor of the parts of numbers is: 1 and 1, which changes no bit; 1 and -1, which conjugates and is
/// done by flipping the signs of the imaginary parts (the bits of the product but for the signs of NaNs); or
/// anything.
enum class FactorKind : unsigned char { one, conjugate, any };

template <Scalar T>
constexpr FactorKind factor_kind(T z) {
  return z == T{1, 1} ? FactorKind::one : z == T{1, -1} ? FactorKind::conjugate : FactorKind::any;
}

/// Interleaved numbers times a factor of the same layout.
template <FactorKind F, Simd V>
VORN_INLINE V times(V z, V factor) {
  if constexpr (F == FactorKind::one) {
    return z;
  } else if constexpr (F == FactorKind::conjugate) {
    using Bits = decltype(z.raw < z.raw);
    return {typename V::Raw(Bits(z.raw) ^ Bits(alternate(V::zero(), -V::zero()).raw))};
  } else {
    return z * factor;
  }
}

/// Numbers with their parts apart (lanes.h) times a factor of the same layout.
template <FactorKind F, Simd V>
VORN_INLINE Split<V> times(Split<V> z, Split<V> factor) {
  if constexpr (F == FactorKind::one) {
    return z;
  } else if constexpr (F == FactorKind::conjugate) {
    return {z.re, -z.im};
  } else {
    return {z.re * factor.re, z.im * factor.im};
  }
}

}  // namespace vorn::fft
