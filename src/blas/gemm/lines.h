// Reads an operand as vectors across its rows, whichever way it is stored. For kernel files only.
#pragma once

#include <array>

#include "blas/gemm/product.h"
#include "frame/elements.h"
#include "frame/interleave.h"
#include "frame/prefetch.h"

namespace vorn::blas::real_gemm {

/// The elements in 128 bits: the unit within which shuffles are cheap.
template <Real T>
inline constexpr int unit_lanes = 16 / sizeof(T);

/// Element i is `element(i)`.
template <int N>
VORN_INLINE auto array_of(auto element) {
  return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
    return std::array<decltype(element(0)), N>{element(I)...};
  }
  (std::make_integer_sequence<int, N>{});
}

/// Calls `body` with `count`, from 1 to `Most`, as a compile-time constant.
template <int Most>
VORN_INLINE void with_count(Index count, auto body) {
  unrolled<Most>([&](auto i) VORN_INLINE_LAMBDA {
    if (count == i + 1) body(std::integral_constant<int, i + 1>{});
  });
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
    constexpr int piece = Adjacent ? V::lanes : 1;
    return load_pieces<V, piece>(at(line, step), ld);
  }

  /// The same for `unit` steps at once.
  template <Simd V>
  VORN_INLINE std::array<V, unit> steps_across(Index line, Index step) const {
    std::array<V, unit> x;
    if constexpr (Adjacent || V::lanes < unit) {
      unrolled<unit>([&](int i) VORN_INLINE_LAMBDA { x[i] = across<V>(line, step + i); });
    } else {
      unrolled<unit>([&](int i)
                         VORN_INLINE_LAMBDA { x[i] = load_pieces<V, unit>(at(line + i, step), unit * ld); });
      x = transposed_squares(x);
    }
    return x;
  }
};

/// Calls `body` with the rows of `x` as lines.
template <Real T, class Body>
VORN_INLINE void with_lines(Operand<T> x, Body&& body) {
  if (x.is_transposed()) return body(Lines<T, false>{x.stored.data(), x.stored.ld()});
  body(Lines<T, true>{x.stored.data(), x.stored.ld()});
}

}  // namespace vorn::blas::real_gemm
