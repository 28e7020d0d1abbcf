// Hints that fetch what a kernel of the multiply will soon read. No address makes them fault.
#pragma once

#include "frame/simd.h"

namespace vorn::blas {

/// The elements in one line of the cache.
template <Scalar T>
inline constexpr int cache_line = 64 / sizeof(T);

/// Fetches `count` elements, however they lie across the lines.
template <Scalar T>
VORN_INLINE void prefetch(const T* first, Index count) {
  for (Index i = 0; i < count; i += cache_line<T>) __builtin_prefetch(first + i);
  __builtin_prefetch(first + count - 1);
}

/// For data that is wanted later than the first-level cache would hold it.
VORN_INLINE void prefetch_to_l2(const void* address) { __builtin_prefetch(address, 0, 2); }

}  // namespace vorn::blas
