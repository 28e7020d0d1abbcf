// A barrier to the optimiser around values, for where what it would make of them costs more than it saves.
#pragma once

#include <type_traits>

#include "frame/simd.h"

namespace vorn {
namespace detail {

template <class T>
VORN_INLINE void opaque_one(T& value) {
  if constexpr (std::is_pointer_v<T> || std::is_integral_v<T>) {
    asm("" : "+r"(value));
  } else {
    asm("" : "+x"(value));
  }
}

}  // namespace detail

/// After this the compiler knows nothing of `values`, which keep their bits, and holds each in a register: a
/// pointer or an integer in a general one, the raw vector of a `Vec` in a vector one. So it can neither
/// derive them anew, nor merge them, nor load them again from memory.
template <class... T>
VORN_INLINE void opaque(T&... values) {
  (detail::opaque_one(values), ...);
}

}  // namespace vorn
