// The plan of a complex transform of one length, and the ways to choose it.
#pragma once

#include "fft/factors.h"

namespace vorn::fft {

/// How the passes are arranged. The numbers are those that COMM and the timing routines carry.
enum class Algorithm : Index {
  codelet = 0,       ///< a short length, as one butterfly
  by_rows = 1,       ///< double only: the butterflies of a pass lie side by side along the later factors
  general = 2,       ///< radices 2 to 5 and powers of two; any other factor by the direct method
  power_of_two = 4,  ///< single only
  mixed_radix = 5,   ///< also radices 7, 11 and 13, and blocked products of 3, 4, 5 and 8
};

/// A length that is one butterfly, and needs no plan.
constexpr bool is_short(Index n) { return n <= 5 || n == 7 || n == 8 || n == 11 || n == 13 || n == 16; }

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

/// The reals to set aside for the twiddle table of a length.
template <Scalar T>
constexpr Index table_size(Index n) {
  return is_short(n) ? 0 : (is_single<T> ? 8 : 4) * n;
}

/// The recipe of MODE 0 and ±2.
template <Scalar T>
Recipe default_recipe(Index n);

/// The recipe of MODE 100.
template <Scalar T>
Recipe timed_recipe(Index n);

/// Fills the table of a length that is not short.
template <Scalar T>
void write_twiddles(Index n, const Recipe& recipe, RealOf<T>* table);

}  // namespace vorn::fft
