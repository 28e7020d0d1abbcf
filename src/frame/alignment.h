// Where arrays lie: the lines of the cache, and the boundaries on which some orders of summation depend.
#pragma once

#include "frame/scalar.h"

namespace vorn {

inline constexpr std::size_t cache_line_bytes = 64;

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
