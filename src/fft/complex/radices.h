// The radices that have butterflies, and the algorithms that run them. Any other factor is done in smaller
// stages, or else by the direct method.
#pragma once

#include <type_traits>

#include "fft/complex/plan.h"

namespace vorn::fft {

/// A radix with the grouping of its sums; see butterflies.h.
enum class Butterfly {
  two,
  three,
  three_chained,
  three_by_matrix,
  three_scaled,
  four,
  five,
  five_products_first,
  five_chained,
  five_alternating,
  five_by_matrix,
  seven,
  eight,
  eight_rotations_first,
  eleven,
  thirteen,
  thirteen_lopsided,
  sixteen,
  sixteen_chained,
  direct,  ///< any odd prime, in a number of operations that grows with its square
};

/// A radix with a butterfly: the butterfly that every algorithm takes where it says nothing else, and the
/// algorithms that have it, one bit for each.
struct Butterflied {
  Index radix;
  Butterfly butterfly;
  unsigned algorithms;
};

constexpr unsigned bit_of(Algorithm algorithm) { return 1u << unsigned(algorithm); }

inline constexpr unsigned every_algorithm = bit_of(Algorithm::one_butterfly) | bit_of(Algorithm::by_rows) |
                                            bit_of(Algorithm::general) | bit_of(Algorithm::power_of_two) |
                                            bit_of(Algorithm::mixed_radix);

/// butterfly_makers.h makes a butterfly of each, of the radix that it stands beside.
inline constexpr Butterflied butterflied[] = {
    {2, Butterfly::two, every_algorithm},
    {3, Butterfly::three, every_algorithm & ~bit_of(Algorithm::power_of_two)},
    {4, Butterfly::four, every_algorithm},
    {5, Butterfly::five, every_algorithm & ~bit_of(Algorithm::power_of_two)},
    {7, Butterfly::seven, bit_of(Algorithm::one_butterfly) | bit_of(Algorithm::mixed_radix)},
    {8, Butterfly::eight, every_algorithm},
    {11, Butterfly::eleven, bit_of(Algorithm::one_butterfly) | bit_of(Algorithm::mixed_radix)},
    {13, Butterfly::thirteen, bit_of(Algorithm::one_butterfly) | bit_of(Algorithm::mixed_radix)},
    {16, Butterfly::sixteen,
     every_algorithm & ~bit_of(Algorithm::power_of_two) & ~bit_of(Algorithm::mixed_radix)},
};

/// The butterflies that the codelets run (codelet_layout.h).
inline constexpr Butterfly codelet_butterflies[] = {
    Butterfly::two,     Butterfly::three,          Butterfly::five_products_first,
    Butterfly::four,    Butterfly::eight,          Butterfly::eight_rotations_first,
    Butterfly::sixteen, Butterfly::sixteen_chained};

constexpr bool in_codelets(Butterfly butterfly) {
  for (Butterfly b : codelet_butterflies)
    if (b == butterfly) return true;
  return false;
}

constexpr bool has_butterfly(Algorithm algorithm, Index radix) {
  for (const Butterflied& entry : butterflied)
    if (entry.radix == radix) return (entry.algorithms & bit_of(algorithm)) != 0;
  return false;
}

/// The butterfly of a radix, where an algorithm says nothing else. A radix without one gives no constant,
/// so that code made for it does not compile; at run time a stage of such a radix is direct and never asks.
constexpr Butterfly usual_butterfly(Index radix) {
  for (const Butterflied& entry : butterflied)
    if (entry.radix == radix) return entry.butterfly;
  if (std::is_constant_evaluated()) throw "a radix without a butterfly";
  return Butterfly::direct;
}

}  // namespace vorn::fft
