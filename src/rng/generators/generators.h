// What the built-in generators offer beside their public initialisers and generate routines.
#pragma once

#include <bit>

#include "rng/generators/state.h"

namespace vorn::rng {

/// base^exponent for a positive exponent, by repeated squaring.
template <class Element, class Times>
Element power(const Element& base, Index exponent, Times times) {
  Element result = base;
  for (int bit = int(std::bit_width(std::uint64_t(exponent))) - 2; bit >= 0; --bit) {
    result = times(result, result);
    if (exponent >> bit & 1) result = times(result, base);
  }
  return result;
}

// `skip` passes over n > 0 values; `stride` makes each later step worth n > 1 of the present ones.

namespace congruential {
inline constexpr Layout layout{.genid = 1, .check = 1234, .length = 13, .seeds = 1};
void skip(Index n, Index* state);
void stride(Index n, Index* state);

/// Fills `seeds` from those given; false if one that it uses is below 1. When too few are given, the first
/// starts this generator, the others are taken as they are, and its numbers times `scale` make up the rest.
[[nodiscard]] bool complete_seeds(std::span<const Index> given, double scale, std::span<Index> seeds);
}  // namespace congruential

namespace wichmann_hill {
inline constexpr Layout layout{.genid = 2, .check = 2468, .length = 17, .seeds = 4};
/// Whether every modulus is positive, as the steps, which divide by them, need.
bool divisible(const Index* state);
void skip(Index n, Index* state);
void stride(Index n, Index* state);
}  // namespace wichmann_hill

namespace twister {
inline constexpr Layout layout{.genid = 3, .check = 3692, .length = 630, .seeds = 624};
}

namespace mrg32k3a {
inline constexpr Layout layout{.genid = 4, .check = 4826, .length = 58, .seeds = 6};
void skip(Index n, Index* state);
void stride(Index n, Index* state);

void initialize(const Index* seed, Index& lseed, Index* state, Index& lstate, Index& info);
template <Real T>
void generate(const Index* n, Index* state, T* x, Index* info);
}  // namespace mrg32k3a

namespace blum_blum_shub {
inline constexpr Layout layout{.genid = 5, .check = 5050, .length = 160, .seeds = 78};

/// The six faults of a packed seed array have the codes from here down: the count, then the words, of P, of Q
/// and of S.
inline constexpr Index first_seed_fault = -31;

void initialize(Index nbits, const Index* seed, Index& lseed, Index* state, Index& lstate, Index& info);
template <Real T>
void generate(const Index* n, Index* state, T* x, Index* info);
}  // namespace blum_blum_shub

/// The generate routine of precision T that a STATE of the built-in generator `genid` records; null for other
/// numbers.
template <Real T>
Generate<T>* built_in_routine(Index genid);

/// xRANDINITIALIZE, with the codes of the generator's initialiser left as they are.
template <Real T>
void initialize_built_in(Index genid, Index subid, const Index* seed, Index& lseed, Index* state,
                         Index& lstate, Index& info);

}  // namespace vorn::rng
