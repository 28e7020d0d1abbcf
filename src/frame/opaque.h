// A barrier to the optimiser around values, for where what it would make of them costs more than it saves.
#pragma once

#include <type_traits>

#include "frame/simd.h"

namespace vorn {

template <class T>
concept InGeneralRegister = std::is_pointer_v<T> || std::is_integral_v<T>;

/// After this the compiler knows nothing of `value`, which keeps its bits, and holds it in a register: a
/// pointer or an integer in a general one, the raw vector of a `Vec` in a vector one. So it can neither
/// derive it anew, nor merge it with another, nor load it again from memory.
template <class T>
VORN_INLINE void opaque(T& value) {
  if constexpr (InGeneralRegister<T>) {
    asm("" : "+r"(value));
  } else {
    asm("" : "+x"(value));
  }
}

/// The same for two values of one kind at once, with no order between them.
template <class T, class U>
VORN_INLINE void opaque(T& a, U& b) {
  static_assert(InGeneralRegister<T> == InGeneralRegister<U>);
  if constexpr (InGeneralRegister<T>) {
    asm("" : "+r"(a), "+r"(b));
  } else {
    asm("" : "+x"(a), "+x"(b));
  }
}

/// Waits until every store before it has reached the cache, by a locked instruction. A walk down a C whose
/// columns crowd a few sets of the first-level cache, storing faster than its lines come from the
/// second-level cache, falls further and further behind: the lines fetched for the stores that wait evict
/// each other before they are written. Where it is called every so many columns, the walk keeps pace. Out
/// of line, and one for the kernels of every instruction set: a walk's loops hold a call, and not the
/// fence's barrier to the compiler. In a loop of one 32-byte store to each of 127 columns 4 KB apart it
/// took 244 ns every 12 columns, where a fence of its own (`mfence`) took 277–305 and cost 16–19 ns where
/// nothing crowds.
void drain_stores();

}  // namespace vorn
