// The plan of a complex transform of one length, and the ways to choose it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "fft/factors.h"
#include "frame/checked.h"

namespace vorn::fft {

/// How the passes are arranged. The numbers are those that COMM and the timing routines carry.
enum class Algorithm : Index {
  one_butterfly = 0,  ///< a short length, as one butterfly
  by_rows = 1,        ///< double only: the butterflies of a pass lie side by side along the later factors
  general = 2,        ///< radices 2 to 5 and powers of two; any other factor by the direct method
  power_of_two = 4,   ///< single only
  mixed_radix = 5,    ///< also radices 7, 11 and 13, and blocked products of 3, 4, 5 and 8
};

/// The lengths that are one butterfly each, and need no plan. short_kernels.cpp makes a kernel of each; one
/// that has no butterfly of its own does not compile.
inline constexpr Index short_lengths[] = {1, 2, 3, 4, 5, 7, 8, 11, 13, 16};
inline constexpr Index longest_short = std::ranges::max(short_lengths);

constexpr bool is_short(Index n) {
  constexpr std::uint64_t lengths = [] {
    std::uint64_t bits = 0;
    for (Index n : short_lengths) bits |= std::uint64_t{1} << n;
    return bits;
  }();
  static_assert(longest_short < 64);
  return std::uint64_t(n) <= std::uint64_t(longest_short) && (lengths >> n & 1) != 0;
}

/// Everything about a plan but its table.
struct Recipe {
  Algorithm algorithm;
  Factors factors;
};

template <Scalar T>
struct Plan {
  Index length;
  Recipe recipe;
  const RealOf<T>* table;
};

/// The reals to set aside for the twiddle table of a length: `too_large` where they do not fit.
template <Scalar T>
constexpr Size table_size(Index n) {
  return is_short(n) ? 0 : Size(is_single<T> ? 8 : 4) * n;
}

/// The recipe of MODE 0 and ±2.
template <Scalar T>
Recipe default_recipe(Index n);

/// Fills the table of a length that is not short.
template <Scalar T>
void write_twiddles(Index n, const Recipe& recipe, RealOf<T>* table);

/// The same, with the cells that hold no twiddle set to +0, so that every word of the table follows from its
/// recipe whatever the memory held before.
template <Scalar T>
void write_table(Index n, const Recipe& recipe, RealOf<T>* table);

/// The default plan of n, with its table written in `table`, which has `table_size<T>(n)` reals: a short
/// length is one butterfly, with no table, as a kept plan holds it.
template <Scalar T>
Plan<T> default_plan(Index n, RealOf<T>* table) {
  Plan<T> plan{n, {Algorithm::one_butterfly, {}}, nullptr};
  if (is_short(n)) {
    plan.recipe.factors.push(n);
    return plan;
  }
  plan.recipe = default_recipe<T>(n);
  write_table<T>(n, plan.recipe, table);
  plan.table = table;
  return plan;
}

}  // namespace vorn::fft
