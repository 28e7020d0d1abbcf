// The chance at an end of the hypergeometric law, where its walk may start.
#pragma once

#include "frame/scalar.h"

namespace vorn::rng {

/// Up to this many factors the chance of disjoint subsets is their product, in at most some 0.3 µs and with
/// the bits that it has always had; below it the closed form would need more than 16 points of its integral.
inline constexpr Index longest_product = 64;

/// That two subsets of the population, of these sizes, share no item: the product of (x - b)/x over x from
/// l - a + 1 to l, for the smaller size a and the larger b. Beyond `longest_product` factors it comes from
/// the sum of their logarithms in closed form, in a time that does not grow with a, and within
/// 5·(1 + |ln p|) units of 2^-53 of the exact p wherever a walk starts from that end, where the mean
/// a·b/l of the items that the two share is below 54.
double chance_of_disjoint(Index population, Index one, Index other);

}  // namespace vorn::rng
