// Transposes in registers, and their shuffle. Include it only where `vorn_kernels` compiles.
#pragma once

#include <array>
#include <bit>

#include "frame/simd.h"

namespace vorn {

namespace detail {
template <int Lanes, int Which, int Row, int Cell>
constexpr int interleaved_lane(int i) {
  int cell = i % Row / Cell;
  return cell % 2 * Lanes + i / Row * Row + Which * Row / 2 + cell / 2 * Cell + i % Cell;
}
}  // namespace detail

/// Within each row of `Row` lanes, the lower (0) or upper (1) halves of `a` and `b`, `Cell` lanes of each in
/// turn. It is cheapest for rows of 128 bits.
template <int Which, int Row, int Cell = 1, Simd V>
VORN_INLINE V interleave(V a, V b) {
  return shuffle<detail::interleaved_lane<V::lanes, Which, Row, Cell>>(a, b);
}

/// Transposes the squares of N by N cells, each of `Cell` lanes, that lie side by side in N vectors.
template <int Cell = 1, Simd V, std::size_t N>
VORN_INLINE std::array<V, N> transposed_squares(std::array<V, N> rows) {
  unrolled<std::countr_zero(N)>([&](auto) VORN_INLINE_LAMBDA {
    std::array<V, N> before = rows;
    unrolled<N>([&](auto i) VORN_INLINE_LAMBDA {
      rows[i] = interleave<i % 2, N * Cell, Cell>(before[i / 2], before[(i + N) / 2]);
    });
  });
  return rows;
}

}  // namespace vorn
