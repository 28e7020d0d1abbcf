// Reads an operand as vectors across its rows, whichever way it is stored. For kernel files only.
#pragma once

#include <array>

#include "blas/gemm/product.h"
#include "frame/simd.h"

namespace vorn::blas::real_gemm {

/// The elements in 128 bits: the unit within which shuffles are cheap.
template <Real T>
inline constexpr int unit_lanes = 16 / sizeof(T);

template <Real T>
inline constexpr int cache_line = 64 / sizeof(T);

/// For data that is wanted later than the first-level cache would hold it.
VORN_INLINE void prefetch_to_l2(const void* address) { __builtin_prefetch(address, 0, 2); }

template <int Which, int Unit, int Lanes>
constexpr int interleaved_lane(int i) {
  return round_down(i, Unit) + Which * Unit / 2 + i % Unit / 2 + i % 2 * Lanes;
}

/// The lower (0) or upper (1) halves of each unit of `a` and `b`, lane by lane in turn.
template <int Which, Simd V>
VORN_INLINE V interleave(V a, V b) {
  return shuffle<interleaved_lane<Which, unit_lanes<typename V::Element>, V::lanes>>(a, b);
}

/// Rows of op(A) or columns of op(B): lines that run along the depth. In memory either the lines are
/// `Adjacent`, or the steps of each line are.
template <Real T, bool Adjacent>
struct Lines {
  static constexpr int unit = unit_lanes<T>;

  const T* data;
  Index ld;

  VORN_INLINE const T* at(Index line, Index step) const {
    return Adjacent ? data + line + step * ld : data + step + line * ld;
  }

  /// One step of the lines from `line` on.
  template <Simd V>
  VORN_INLINE V across(Index line, Index step) const {
    if constexpr (Adjacent) return V::load(at(line, step));
    return V::generate([&](int lane) VORN_INLINE_LAMBDA { return *at(line + lane, step); });
  }

  /// The same for `unit` steps at once.
  template <Simd V>
  VORN_INLINE std::array<V, unit> steps_across(Index line, Index step) const {
    std::array<V, unit> x;
    if constexpr (Adjacent || V::lanes < unit) {
      unrolled<unit>([&](int i) VORN_INLINE_LAMBDA { x[i] = across<V>(line, step + i); });
    } else {
      unrolled<unit>([&](int i) VORN_INLINE_LAMBDA { x[i] = along<V>(line + i, step); });
      unrolled<unit / 2>([&](int) VORN_INLINE_LAMBDA { x = riffle(x); });
    }
    return x;
  }

 private:
  /// `unit` steps of one line and, in a vector of two units, of the line `unit` further on.
  template <Simd V>
  VORN_INLINE V along(Index line, Index step) const {
    if constexpr (V::lanes == unit) {
      return V::load(at(line, step));
    } else if constexpr (is_single<T>) {
      return {_mm256_loadu2_m128(at(line + unit, step), at(line, step))};
    } else {
      return {_mm256_loadu2_m128d(at(line + unit, step), at(line, step))};
    }
  }

  /// One round of a transposition within units: doubles need one, floats two.
  template <Simd V>
  VORN_INLINE static std::array<V, unit> riffle(std::array<V, unit> x) {
    std::array<V, unit> y;
    unrolled<unit>([&](auto i)
                       VORN_INLINE_LAMBDA { y[i] = interleave<i % 2>(x[i / 2], x[i / 2 + unit / 2]); });
    return y;
  }
};

/// Calls `body` with the rows of `x` as lines.
template <Real T, class Body>
VORN_INLINE void with_lines(Operand<T> x, Body&& body) {
  if (x.is_transposed()) return body(Lines<T, false>{x.stored.data(), x.stored.ld()});
  body(Lines<T, true>{x.stored.data(), x.stored.ld()});
}

}  // namespace vorn::blas::real_gemm
