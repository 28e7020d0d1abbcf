// A square of registers of single-complex elements turned, as the write-out and the turns of the products
// across the rows of C turn it.
#pragma once

#include <array>
#include <bit>

#include "frame/interleave.h"
#include "frame/simd.h"

namespace vorn::blas::level3 {

/// The square of `side` registers of complex elements turned: of single-complex ones at 256 bits, within
/// each half of 128 bits and then the halves, by hand. The compiler's own shuffles of `transposed_squares`
/// across the halves, without AVX2, took 48 instructions a square where these take 8: the write-out for
/// `CSYMM('R','L', 5,15, ...)` took 1,054 instructions a call so, and 743 this way.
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

}  // namespace vorn::blas::level3
