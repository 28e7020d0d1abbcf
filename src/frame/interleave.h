// Transposes in registers, and their shuffle. Include it only where `vorn_kernels` compiles.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>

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

/// A square of N registers of complex elements, two lanes each, turned: of single-complex ones at 256 bits,
/// within each half of 128 bits and then the halves, by hand. The compiler's own shuffles of
/// `transposed_squares` across the halves, without AVX2, took 48 instructions a square where these take 8:
/// the write-out for `CSYMM('R','L', 5,15, ...)` took 1,054 instructions a call so, and 743 this way.
template <Simd V, std::size_t N>
VORN_INLINE std::array<V, N> turned_square(std::array<V, N> rows) {
  if constexpr (sizeof(typename V::Raw) == 32 && N == 4 && std::same_as<typename V::Element, float>) {
    auto cells = [&](std::size_t i) VORN_INLINE_LAMBDA { return std::bit_cast<__m256d>(rows[i].raw); };
    const __m256d t0 = _mm256_unpacklo_pd(cells(0), cells(1)), t1 = _mm256_unpackhi_pd(cells(0), cells(1)),
                  t2 = _mm256_unpacklo_pd(cells(2), cells(3)), t3 = _mm256_unpackhi_pd(cells(2), cells(3));
    auto back = [](__m256d x) VORN_INLINE_LAMBDA { return V{std::bit_cast<typename V::Raw>(x)}; };
    return {back(_mm256_permute2f128_pd(t0, t2, 0x20)), back(_mm256_permute2f128_pd(t1, t3, 0x20)),
            back(_mm256_permute2f128_pd(t0, t2, 0x31)), back(_mm256_permute2f128_pd(t1, t3, 0x31))};
  } else {
    return transposed_squares<2>(rows);
  }
}

}  // namespace vorn
