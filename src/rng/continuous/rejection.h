// The loop of the rejection methods. A method takes the `Arity` uniforms of a candidate, and returns a
// variate or nothing.
#pragma once

#include <optional>

#include "rng/generators/source.h"

namespace vorn::rng {

/// Stores the variates of the candidates in `u` at `x`, which may be where `u` begins, and counts them.
template <int Arity, Real T>
Index keep_accepted(std::span<T> u, T* x, auto method) {
  Index kept = 0;
  for (Index i = 0; i < std::ssize(u); i += Arity) {
    std::optional<T> variate;
    if constexpr (Arity == 2) {
      variate = method(u[i], u[i + 1]);
    } else {
      variate = method(u[i], u[i + 1], u[i + 2]);
    }
    if (variate) x[kept++] = *variate;
  }
  return kept;
}

/// Fills `x`. No draw holds more candidates than there are variates missing, so no uniform is left over.
template <int Arity, Real T>
[[nodiscard]] bool sample_by_rejection(Source<T> source, std::span<T> x, auto method) {
  constexpr Index most_candidates = Arity == 2 ? block_size / 2 : 50;
  T block[Arity * most_candidates];
  while (!x.empty()) {
    std::span<T> u(block, Arity * min(std::ssize(x), most_candidates));
    if (!source.draw_positive(u)) return false;
    x = x.subspan(keep_accepted<Arity>(u, x.data(), method));
  }
  return true;
}

template <Real T>
std::optional<T> accept_if(bool accepted, T variate) {
  return accepted ? std::optional(variate) : std::nullopt;
}

}  // namespace vorn::rng
