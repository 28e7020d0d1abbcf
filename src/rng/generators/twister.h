// The two steps of the Mersenne Twister MT19937, worked in place on 32-bit words that each lie sign-extended
// in a word of STATE.
#pragma once

#include "frame/scalar.h"

namespace vorn::rng::twister {

inline constexpr Index degree = 624;

/// Renews all the words.
template <class Isa>
void twist(Index* words);

/// Tempers words, and makes a number in (0, 1] of the low 31 bits of each.
template <Real T, class Isa>
void deliver(const Index* words, Index count, T* x);

/// The next n > 0 numbers of a STATE whose frame has been checked.
template <Real T>
void generate(Index n, Index* state, T* x);

}  // namespace vorn::rng::twister
