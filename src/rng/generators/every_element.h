// Loops over a caller's array of n elements, for any legal n.
#pragma once

#include <algorithm>
#include <type_traits>

#include "frame/scalar.h"

namespace vorn::rng {

/// How many elements a loop over a caller's array takes at a time. A loop over all n of them at once would
/// end at the address n elements on, as the compiler writes it, and where n times the element's size passes
/// 2^64 that address wraps onto the array or just past its start: the loop would stop at once. Pieces of
/// this many elements end where no address wraps, and a count that no array holds walks on into whatever
/// follows the array.
inline constexpr Index walk_piece = Index{1} << 20;

/// Calls `part(count, x + first)` for consecutive pieces of x[0, n) in order, as a routine whose state
/// carries from one call to the next does for a count above `walk_piece`. Out of line, so that it costs the
/// calls of fewer nothing.
template <class T, class Part>
[[gnu::noinline]] void in_pieces(Index n, T* x, Part part) {
  for (Index first = 0, size = 0; first < n; first += size) {
    size = std::min(walk_piece, n - first);
    part(size, x + first);
  }
}

/// Calls `each(i)` for i from 0 to n - 1 in order, a piece at a time.
template <class Each>
[[gnu::always_inline]] inline void each_element(Index n, Each each) {
  for (Index first = 0, size = 0; first < n; first += size) {
    size = std::min(walk_piece, n - first);
    for (Index i = first; i < first + size; ++i) each(i);
  }
}

/// x[0, n) := value. Out of line, so that the laws whose parameters leave one value do not carry its loops.
template <class T>
[[gnu::noinline]] void fill_elements(T* x, Index n, std::type_identity_t<T> value) {
  each_element(n, [=](Index i) { x[i] = value; });
}

}  // namespace vorn::rng
