// Hints that fetch what will soon be read. No address makes them fault.
#pragma once

#include "frame/alignment.h"
#include "frame/processor.h"
#include "frame/simd.h"
#include "frame/views.h"

namespace vorn {

/// Fetches `count` elements, however they lie across the lines.
template <Scalar T>
VORN_INLINE void prefetch(const T* first, Index count) {
  for (Index i = 0; i < count; i += cache_line<T>) __builtin_prefetch(first + i);
  __builtin_prefetch(first + count - 1);
}

/// For data that is wanted later than the first-level cache would hold it.
VORN_INLINE void prefetch_to_l2(const void* address) { __builtin_prefetch(address, 0, 2); }

/// Fetches a block for writing, which takes its lines out of the other cores' caches in the same trip. Some
/// processors from before AVX lack that instruction.
template <Scalar T>
VORN_INLINE void prefetch_to_write(Matrix<T> a) {
  if (processor().avx != 1) return;
  for (Index j = 0; j < a.cols(); ++j)
    for (Index i = a.rows() - 1; i >= 0; i -= cache_line<T>) asm("prefetchw %0" : : "m"(a(i, j)));
}

}  // namespace vorn
