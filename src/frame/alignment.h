// Where arrays lie: the lines of the cache, and the boundaries on which some orders of summation depend.
#pragma once

#include "frame/scalar.h"

namespace vorn {

inline constexpr std::size_t cache_line_bytes = 64;

/// A page of memory. Addresses a multiple of it apart fall in the same few sets of the first-level cache, and
/// a load may wait for an earlier store to an address that is the same modulo pages.
inline constexpr Index page_bytes = 4096;

/// The most that a call keeps on the stack for scratch of its own, beyond the buffers of the small multiply:
/// every call may run on a thread of 128 KB, and other routines that it calls take their own.
inline constexpr Index stack_scratch_bytes = 16384;

/// The elements in one line of the cache.
template <Scalar T>
inline constexpr int cache_line = cache_line_bytes / sizeof(T);

inline bool is_aligned(const void* address, std::size_t bytes) {
  return reinterpret_cast<std::uintptr_t>(address) % bytes == 0;
}

/// How many whole elements lie between `x` and the next multiple of `bytes`.
template <class T>
Index before_boundary(const T* x, std::size_t bytes = 16) {
  return Index(-reinterpret_cast<std::uintptr_t>(x) % bytes / sizeof(T));
}

}  // namespace vorn
