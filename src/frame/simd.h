// The vector type of the kernels. Include it only where `vorn_kernels` compiles.
#pragma once

#include <immintrin.h>

#include <cstring>
#include <utility>

#include "frame/isa.h"

#ifndef __SANITIZE_ADDRESS__
/// For the pieces of a hot loop, whose operands must stay in registers.
#define VORN_INLINE [[gnu::always_inline]] inline
/// The same for a lambda; it follows the parameter list.
#define VORN_INLINE_LAMBDA __attribute__((always_inline))
#else
// With every access checked, forced inlining makes a kernel ten times slower to compile.
#define VORN_INLINE inline
#define VORN_INLINE_LAMBDA
#endif

namespace vorn {

/// Calls `body(i)` for i = 0, ..., N - 1, each a compile-time constant.
template <int N, class Body>
VORN_INLINE void unrolled(Body&& body) {
  [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
    (body(std::integral_constant<int, I>{}), ...);
  }
  (std::make_integer_sequence<int, N>{});
}

namespace detail {
template <class R, int Lanes>
struct Register {
  using Type [[gnu::vector_size(Lanes * sizeof(R))]] = R;
};
template <class R>
struct Register<R, 1> {
  using Type = R;
};
}  // namespace detail

/// `Lanes` reals: a full register by default, or any smaller power of two, down to one, for the ends of
/// loops. Loads and stores need no alignment.
template <Real R, class Isa, int Lanes = Isa::vector_bytes / sizeof(R)>
struct Vec {
  using Element = R;
  using Raw = typename detail::Register<R, Lanes>::Type;
  using Half = Vec<R, Isa, (Lanes + 1) / 2>;
  static constexpr int lanes = Lanes;

  Raw raw;

  /// Lane i is `lane(i)`.
  template <class Lane>
  VORN_INLINE static Vec generate(Lane lane) {
    return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
      return Vec{Raw{static_cast<R>(lane(I))...}};
    }
    (std::make_integer_sequence<int, Lanes>{});
  }
  VORN_INLINE static Vec zero() { return {Raw{}}; }
  VORN_INLINE static Vec splat(R x) { return {x - Raw{}}; }

  VORN_INLINE static Vec load(const R* from) { return {*reinterpret_cast<const Unaligned*>(from)}; }
  VORN_INLINE void store(R* to) const { *reinterpret_cast<Unaligned*>(to) = raw; }

  VORN_INLINE R operator[]([[maybe_unused]] int i) const {
    if constexpr (Lanes == 1) {
      return raw;
    } else {
      return raw[i];
    }
  }

  VORN_INLINE friend Vec operator-(Vec a) { return {-a.raw}; }
  VORN_INLINE friend Vec operator+(Vec a, Vec b) { return {a.raw + b.raw}; }
  VORN_INLINE friend Vec operator-(Vec a, Vec b) { return {a.raw - b.raw}; }
  VORN_INLINE friend Vec operator*(Vec a, Vec b) { return {a.raw * b.raw}; }
  VORN_INLINE friend Vec operator/(Vec a, Vec b) { return {a.raw / b.raw}; }
  VORN_INLINE friend Vec operator*(R a, Vec b) { return {a * b.raw}; }
  VORN_INLINE friend Vec operator*(Vec a, R b) { return {a.raw * b}; }
  VORN_INLINE Vec& operator+=(Vec b) { return *this = *this + b; }
  VORN_INLINE Vec& operator-=(Vec b) { return *this = *this - b; }
  VORN_INLINE Vec& operator*=(Vec b) { return *this = *this * b; }

 private:
  using Unaligned [[gnu::aligned(alignof(R)), gnu::may_alias]] = Raw;
};

template <class V>
concept Simd = requires {
  typename V::Raw;
};

/// a·b + c, rounded once. Only for a fused instruction set.
template <class R, class Isa, int Lanes>
VORN_INLINE Vec<R, Isa, Lanes> fused_mul_add(Vec<R, Isa, Lanes> a, Vec<R, Isa, Lanes> b,
                                             Vec<R, Isa, Lanes> c) {
  static_assert(Isa::fused);
  constexpr bool single = is_single<R>;
  constexpr int bytes = Lanes * sizeof(R);
  // These built-ins stand for FMA3 or FMA4, whichever the file is compiled for.
  if constexpr (bytes == 32 && single) {
    return {__builtin_ia32_vfmaddps256(a.raw, b.raw, c.raw)};
  } else if constexpr (bytes == 32) {
    return {__builtin_ia32_vfmaddpd256(a.raw, b.raw, c.raw)};
  } else if constexpr (bytes == 16 && single) {
    return {__builtin_ia32_vfmaddps(a.raw, b.raw, c.raw)};
  } else if constexpr (bytes == 16) {
    return {__builtin_ia32_vfmaddpd(a.raw, b.raw, c.raw)};
  } else {
    return Vec<R, Isa, Lanes>::generate([&](int i) VORN_INLINE_LAMBDA { return std::fma(a[i], b[i], c[i]); });
  }
}

/// a·b + c, fused if the instruction set is.
template <class R, class Isa, int Lanes>
VORN_INLINE Vec<R, Isa, Lanes> mul_add(Vec<R, Isa, Lanes> a, Vec<R, Isa, Lanes> b, Vec<R, Isa, Lanes> c) {
  if constexpr (Isa::fused) {
    return fused_mul_add(a, b, c);
  } else {
    return a * b + c;
  }
}

/// Lane i of the result is lane `Source(i)` of `a` followed by `b`.
template <auto Source, Simd V>
VORN_INLINE V shuffle(V a, V b) {
  return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
    return V{__builtin_shufflevector(a.raw, b.raw, Source(I)...)};
  }
  (std::make_integer_sequence<int, V::lanes>{});
}

/// The lower half of the lanes (0) or the upper (1).
template <int Which, Simd V>
VORN_INLINE typename V::Half half(V a) {
  using Half = typename V::Half;
  if constexpr (V::lanes == 2) {
    return {a[Which]};
  } else {
    return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
      return Half{__builtin_shufflevector(a.raw, a.raw, (Which * Half::lanes + I)...)};
    }
    (std::make_integer_sequence<int, Half::lanes>{});
  }
}

/// The sum of the lanes, by adding halves; so its rounding depends on the width.
template <Simd V>
VORN_INLINE typename V::Element sum_lanes(V a) {
  if constexpr (V::lanes == 1) {
    return a[0];
  } else {
    return sum_lanes(half<0>(a) + half<1>(a));
  }
}

/// Whether a comparison of full registers holds in any lane.
VORN_INLINE bool any_lane(auto mask) {
  if constexpr (sizeof mask == 16) {
    return _mm_movemask_ps(__m128(mask)) != 0;
  } else {
    return _mm256_movemask_ps(__m256(mask)) != 0;
  }
}

/// Bit i says whether a comparison of full registers holds in lane i.
VORN_INLINE unsigned lane_bits(auto mask) {
  constexpr bool single = sizeof mask[0] == 4;
  if constexpr (sizeof mask == 16) {
    return unsigned(single ? _mm_movemask_ps(__m128(mask)) : _mm_movemask_pd(__m128d(mask)));
  } else {
    return unsigned(single ? _mm256_movemask_ps(__m256(mask)) : _mm256_movemask_pd(__m256d(mask)));
  }
}

// For complex numbers that lie in neighbouring lanes.

namespace detail {
constexpr int partner_lane(int i) { return i ^ 1; }
constexpr int even_lane(int i) { return i & ~1; }
constexpr int odd_lane(int i) { return i | 1; }
template <int Lanes>
constexpr int alternating_lane(int i) {
  return i + i % 2 * Lanes;
}
}  // namespace detail

template <Simd V>
VORN_INLINE V swap_pairs(V a) {
  return shuffle<detail::partner_lane>(a, a);
}

template <Simd V>
VORN_INLINE V duplicate_even(V a) {
  return shuffle<detail::even_lane>(a, a);
}

template <Simd V>
VORN_INLINE V duplicate_odd(V a) {
  return shuffle<detail::odd_lane>(a, a);
}

/// The even lanes of `even` and the odd lanes of `odd`.
template <Simd V>
VORN_INLINE V alternate(V even, V odd) {
  return shuffle<detail::alternating_lane<V::lanes>>(even, odd);
}

/// a - b in the even lanes and a + b in the odd.
template <Simd V>
VORN_INLINE V sub_add(V a, V b) {
  return alternate(a - b, a + b);
}

/// Covers first, ..., end - 1 with `body(i, V{})`: full vectors, and then one each of the narrower ones as
/// needed.
template <Simd V, class Body>
VORN_INLINE void for_each_vector(Index first, Index end, Body&& body) {
  for (; first + V::lanes <= end; first += V::lanes) body(first, V{});
  if constexpr (V::lanes > 1) for_each_vector<typename V::Half>(first, end, body);
}

}  // namespace vorn
