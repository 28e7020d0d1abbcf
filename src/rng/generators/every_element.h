// Loops over a caller's array of n elements, for any legal n.
#pragma once

#include <algorithm>
#include <type_traits>

#include "frame/scalar.h"

namespace vorn::rng {

/// Calls `each(i)` for i from 0 to n - 1 in order. A loop over all of them at once would end at the address
/// n elements on, as the compiler writes it, and where n times the element's size passes 2^64 that address
/// wraps onto the array or just past its start: the loop would stop at once. Pieces of this many elements
/// end where no address wraps, and a count that no array holds walks on into whatever follows the array.
template <class Each>
[[gnu::always_inline]] inline void each_element(Index n, Each each) {
  constexpr Index piece = Index{1} << 20;
  for (Index first = 0, size = 0; first < n; first += size) {
    size = std::min(piece, n - first);
    for (Index i = first; i < first + size; ++i) each(i);
  }
}

/// x[0, n) := value.
template <class T>
void fill_elements(T* x, Index n, std::type_identity_t<T> value) {
  each_element(n, [=](Index i) { x[i] = value; });
}

}  // namespace vorn::rng
