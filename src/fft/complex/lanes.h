// Vectors of complex numbers, each in two neighbouring lanes. Include it only where `vorn_kernels` compiles.
#pragma once

#include "frame/elements.h"
#include "frame/interleave.h"

namespace vorn::fft {

/// The complex numbers in a vector.
template <Simd V>
inline constexpr int width = V::lanes / 2;

/// -i·z, exactly.
template <Simd V>
VORN_INLINE V turned(V z) {
  using Bits = decltype(z.raw < z.raw);
  return {typename V::Raw(Bits(swap_pairs(z).raw) ^ Bits(alternate(V::zero(), -V::zero()).raw))};
}

/// Complex multipliers, with each part repeated in both lanes of its number.
template <Simd V>
struct Multiplier {
  V re, im;

  VORN_INLINE static Multiplier splat(typename V::Element re, typename V::Element im) {
    return {V::splat(re), V::splat(im)};
  }
  VORN_INLINE friend V operator*(V z, Multiplier w) { return sub_add(z * w.re, swap_pairs(z) * w.im); }
};

/// As many complex numbers as V has lanes, with their real parts in one vector and their imaginary parts in
/// another. A butterfly sees the same operations on each part as in neighbouring lanes, so the same bits.
template <Simd V>
struct Split {
  using Element = typename V::Element;
  using Raw = typename V::Raw;
  static constexpr int lanes = V::lanes;

  V re, im;

  VORN_INLINE friend Split operator-(Split a) { return {-a.re, -a.im}; }
  VORN_INLINE friend Split operator+(Split a, Split b) { return {a.re + b.re, a.im + b.im}; }
  VORN_INLINE friend Split operator-(Split a, Split b) { return {a.re - b.re, a.im - b.im}; }
  VORN_INLINE friend Split operator*(Element a, Split b) { return {a * b.re, a * b.im}; }
  VORN_INLINE friend Split operator*(Split a, Element b) { return {a.re * b, a.im * b}; }
  VORN_INLINE Split& operator+=(Split b) { return *this = *this + b; }
  VORN_INLINE Split& operator-=(Split b) { return *this = *this - b; }
};

template <Simd V>
VORN_INLINE Split<V> turned(Split<V> z) {
  return {z.im, -z.re};
}

/// The real parts of `even` and the imaginary parts of `odd`.
template <Simd V>
VORN_INLINE Split<V> alternate(Split<V> even, Split<V> odd) {
  return {even.re, odd.im};
}

template <Simd V>
struct Multiplier<Split<V>> {
  V re, im;

  VORN_INLINE static Multiplier splat(typename V::Element re, typename V::Element im) {
    return {V::splat(re), V::splat(im)};
  }
  VORN_INLINE friend Split<V> operator*(Split<V> z, Multiplier w) {
    return {z.re * w.re - z.im * w.im, z.im * w.re + z.re * w.im};
  }
};

namespace detail {
/// Lane i of the real (0) or imaginary (1) parts of the numbers in two vectors. Each 128 bits of a part come
/// from the same 128 bits of both, so that the numbers are in an order of their own, which `interleaved`
/// undoes.
template <int Lanes, int Row, int Which>
constexpr int split_lane(int i) {
  int row = i / Row, place = i % Row, half = Row / 2;
  return (place < half ? 0 : Lanes) + row * Row + 2 * (place % half) + Which;
}

template <int Lanes, int Row, int Which>
constexpr int interleaved_lane(int i) {
  int row = i / Row, place = i % Row, half = Row / 2;
  return (place % 2 == 0 ? 0 : Lanes) + row * Row + place / 2 + Which * half;
}
}  // namespace detail

/// The numbers of two interleaved vectors as a `Split`.
template <Simd V>
VORN_INLINE Split<V> split(V a, V b) {
  constexpr int row = 16 / sizeof(typename V::Element);
  return {shuffle<detail::split_lane<V::lanes, row, 0>>(a, b),
          shuffle<detail::split_lane<V::lanes, row, 1>>(a, b)};
}

/// The inverse of `split`: the first vector, or the second.
template <int Which, Simd V>
VORN_INLINE V interleaved(Split<V> z) {
  constexpr int row = 16 / sizeof(typename V::Element);
  return shuffle<detail::interleaved_lane<V::lanes, row, Which>>(z.re, z.im);
}

template <Simd V>
VORN_INLINE V joined(typename V::Half low, typename V::Half high) {
  if constexpr (is_single<typename V::Element>) {
    return {_mm256_set_m128(high.raw, low.raw)};
  } else {
    return {_mm256_set_m128d(high.raw, low.raw)};
  }
}

/// Number i of the result is the pair of reals at `from + offsets[i]`.
template <Simd V>
VORN_INLINE V gather(const typename V::Element* from, const Index* offsets) {
  using Half = typename V::Half;
  if constexpr (sizeof(V) == 32) {
    return joined<V>(gather<Half>(from, offsets), gather<Half>(from, offsets + width<Half>));
  } else if constexpr (width<V> == 2) {
    __m128 low = _mm_castsi128_ps(_mm_loadu_si64(from + offsets[0]));
    return {_mm_loadh_pi(low, reinterpret_cast<const __m64*>(from + offsets[1]))};
  } else {
    return V::load(from + offsets[0]);
  }
}

template <Simd V>
VORN_INLINE void scatter(V z, typename V::Element* to, const Index* offsets) {
  if constexpr (sizeof(V) == 32) {
    scatter(half<0>(z), to, offsets);
    scatter(half<1>(z), to, offsets + width<V> / 2);
  } else if constexpr (width<V> == 2) {
    _mm_storeu_si64(to + offsets[0], _mm_castps_si128(z.raw));
    _mm_storeh_pi(reinterpret_cast<__m64*>(to + offsets[1]), z.raw);
  } else {
    z.store(to + offsets[0]);
  }
}

namespace detail {
/// Picks from the same half of the register, which is all that AVX can do at once.
template <int Lanes>
constexpr int doubled_lane(int i) {
  return i / 2 + (i < Lanes / 2 ? 0 : Lanes / 2);
}

}  // namespace detail

/// Neighbouring reals, each in two lanes.
template <Simd V>
VORN_INLINE V load_doubled(const typename V::Element* from) {
  if constexpr (sizeof(V) == 32) {
    auto reals = V::Half::load(from);
    V both = joined<V>(reals, reals);
    return shuffle<detail::doubled_lane<V::lanes>>(both, both);
  } else {
    return V::generate([&](int i) VORN_INLINE_LAMBDA { return from[i / 2]; });
  }
}

/// Transposes the square of complex numbers whose rows are the first `width<V>` vectors.
template <Simd V, int Distance = 1>
VORN_INLINE void transpose(V* rows) {
  if constexpr (Distance < width<V>) {
    unrolled<width<V>>([&](int i) VORN_INLINE_LAMBDA {
      if ((i & Distance) != 0) return;
      V upper = rows[i], lower = rows[i + Distance];
      rows[i] = interleave<0, 4 * Distance, 2 * Distance>(upper, lower);
      rows[i + Distance] = interleave<1, 4 * Distance, 2 * Distance>(upper, lower);
    });
    transpose<V, 2 * Distance>(rows);
  }
}

}  // namespace vorn::fft
