// The discrete REF vector. After the header come the number of entries, the value before the first, the
// number of guide entries, the cumulative table, and the guide table in whatever room is left.
#pragma once

#include "frame/checked.h"
#include "rng/discrete/law.h"
#include "rng/reference.h"

namespace vorn::rng {

inline constexpr Index table_start = 8;

/// The length of a REF of so many entries, which for too many does not fit.
constexpr Index table_length(Index entries) { return (Size(table_start) + entries).value(); }

/// Completes a REF whose cumulative table of `count` values from `low` on is in place, in any scale.
template <Real T>
void finish_table(const Header& header, Index low, Index count, std::span<T> ref);

/// The set-up of a distribution that has only one value.
template <Real T>
void tabulate_certainty(Index value, const Header& header, T* ref, LengthArgument length, Index& info) {
  if (!length.admits(table_start + 1, table_start + 1, info)) return;
  ref[table_start] = 1;
  finish_table(header, value, 1, std::span(ref, length.lref));
}

/// Writes the cumulative entries up to the start, and returns the last of them before it is rounded to T.
/// They are sums of the stored probabilities or, where the law asks for it, differences from their total.
template <Real T, Law L>
double accumulate_up_to_start(const L& law, T* table) {
  const Window& window = law.window;
  double p = window.probability;
  if (window.origin == Origin::bottom) {
    table[0] = T(p);
    return p;
  }
  if constexpr (requires { L::tabulates_by_differences; }) {
    double total = mass_up_to_start(law), sum = total;
    for (Index k = window.start; k >= window.low; p = law.below(p, k--)) {
      table[k - window.low] = T(sum);
      sum -= p;
    }
    return total;
  } else {
    for (Index k = window.start; k >= window.low; p = law.below(p, k--)) table[k - window.low] = T(p);
    double sum = 0;
    for (T& entry : std::span(table, window.start - window.low + 1)) entry = T(sum += entry);
    return sum;
  }
}

/// The set-up of a law.
template <Real T>
void tabulate(const Law auto& law, const Header& header, Index advised, T* ref, LengthArgument length,
              Index& info) {
  const Window& window = law.window;
  if (!length.admits(table_length(window.size()), advised, info)) return;
  T* table = ref + table_start;
  double p = window.probability, sum = accumulate_up_to_start(law, table);
  for (Index k = window.start; k < window.high; ++k) {
    p = law.above(p, k);
    sum += p;
    table[k + 1 - window.low] = T(sum);
  }
  finish_table(header, window.low, window.size(), std::span(ref, length.lref));
}

}  // namespace vorn::rng
