// What the array functions ask of a register beyond arithmetic: its bits, its masks and the ends of arrays.
#pragma once

#include <bit>

#include "frame/simd.h"

namespace vorn::rng::kernel {

template <Real T>
struct Format {
  using Word = std::conditional_t<is_single<T>, std::uint32_t, std::uint64_t>;
  static constexpr int fraction_bits = std::numeric_limits<T>::digits - 1;
  static constexpr int bias = std::numeric_limits<T>::max_exponent - 1;
  static constexpr Word fraction_mask = (Word{1} << fraction_bits) - 1;
  /// Adding this rounds a small number to an integer, and leaves that in the low bits of the sum.
  static constexpr T rounder = T(Word{3} << (fraction_bits - 1));
};

/// Operations on a register of reals T. AVX has no integer arithmetic at its full width, so masks come from
/// comparisons of reals, and `on_bits` works on halves.
template <Real T, class Isa>
struct Lanes : Format<T> {
  using V = typename Vec<T, Isa>::Raw;
  using Word = typename Format<T>::Word;
  using Bits [[gnu::vector_size(sizeof(V))]] = Word;
  static constexpr int count = Vec<T, Isa>::lanes;

  VORN_INLINE static V splat(T x) { return Vec<T, Isa>::splat(x).raw; }
  VORN_INLINE static V generate(auto lane) { return Vec<T, Isa>::generate(lane).raw; }
  VORN_INLINE static Bits bits(auto x) { return std::bit_cast<Bits>(x); }
  VORN_INLINE static V real(Bits x) { return std::bit_cast<V>(x); }

  VORN_INLINE static V abs(V x) { return real(bits(x) & (~Word{0} >> 1)); }
  VORN_INLINE static V nearest_integer(V x) { return (x + Lanes::rounder) - Lanes::rounder; }

  /// The fraction of x under the exponent of `unit`, a power of two.
  VORN_INLINE static V with_exponent_of(T unit, V x) {
    return real((bits(x) & Lanes::fraction_mask) | std::bit_cast<Word>(unit));
  }

  /// `operation` on the bits of each lane.
  VORN_INLINE static Bits on_bits(V x, auto operation) {
    if constexpr (sizeof(V) == 16) {
      return operation(bits(x));
    } else {
      using Half = typename Lanes<T, Sse2>::Bits;
      __m256i whole = std::bit_cast<__m256i>(x);
      Half low = operation(Half(_mm256_castsi256_si128(whole)));
      Half high = operation(Half(_mm256_extractf128_si256(whole, 1)));
      return bits(_mm256_set_m128i(__m128i(high), __m128i(low)));
    }
  }

  /// Calls `body(first, length)` for each full register of an array of n, and for what is left.
  VORN_INLINE static void for_each_register(Index n, auto body) {
    Index first = 0;
    for (; first + count <= n; first += count) body(first, count);
    if (first < n) body(first, n - first);
  }

  /// Lanes beyond `length` are 1, which troubles none of the functions.
  template <Real Stored>
  VORN_INLINE static V load(const Stored* from, Index length) {
    auto stored = Vec<Stored, Isa, count>::splat(1).raw;
    std::memcpy(&stored, from, length * sizeof(Stored));
    return __builtin_convertvector(stored, V);
  }

  template <Real Stored>
  VORN_INLINE static void store(V x, Stored* to, Index length) {
    auto stored = __builtin_convertvector(x, typename Vec<Stored, Isa, count>::Raw);
    std::memcpy(to, &stored, length * sizeof(Stored));
  }

  /// y = function(x). A lone number goes straight into its lane and out of it: copied through memory, the
  /// register's halves would wait for each other's stores, and an array at the wrong distance from that copy
  /// made a call of one exponential twice as slow.
  VORN_INLINE static void map(Index n, const T* x, T* y, auto function) {
    for_each_register(n, [&](Index first, Index length) VORN_INLINE_LAMBDA {
      if (length == 1) {
        y[first] = of_one(x[first], function);
      } else {
        store(function(load(x + first, length)), y + first, length);
      }
    });
  }

  /// Out of line, so that the loop over whole registers keeps its own registers.
  [[gnu::noinline]] static T of_one(T x, auto function) {
    V lone = splat(1);
    lone[0] = x;
    return function(lone)[0];
  }
};

}  // namespace vorn::rng::kernel
