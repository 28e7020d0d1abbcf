// Where arrays lie. Some orders of summation depend on it.
#pragma once

#include "frame/scalar.h"

namespace vorn::blas {

inline bool is_aligned(const void* address, std::size_t bytes) {
  return reinterpret_cast<std::uintptr_t>(address) % bytes == 0;
}

/// How many whole elements lie between `x` and the next multiple of `bytes`.
template <class T>
Index before_boundary(const T* x, std::size_t bytes = 16) {
  return Index(-reinterpret_cast<std::uintptr_t>(x) % bytes / sizeof(T));
}

}  // namespace vorn::blas
