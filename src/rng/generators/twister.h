// The two steps of the Mersenne Twister MT19937, worked in place on 32-bit words that each lie sign-extended
// in a word of STATE.
#pragma once

#include <cstdint>

#include "frame/scalar.h"

namespace vorn::rng::twister {

inline constexpr Index degree = 624;

/// The position word holds the number of the next word to temper.
inline constexpr Index position_word = 4, first_word = 5, end_word = first_word + degree;

inline constexpr std::uint32_t lower_mask = 0x7FFFFFFF;

/// The tempering of one word or four, and its low 31 bits. Each instruction set has its own instance.
template <class Isa, class Words>
inline Words tempered(Words y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680;
  y ^= (y << 15) & 0xEFC60000;
  y ^= y >> 18;
  return y & lower_mask;
}

/// A number in (0, 1] of 31 bits: the offset is absorbed by every word but 0.
template <class Isa, class Doubles>
inline void scale_to_unit(Doubles& y) {
  y = (y + 0x1p-53) * (1.0 / lower_mask);
}

/// The number of one renewed word.
[[gnu::always_inline]] inline double number(Index word) {
  double u = tempered<void>(std::uint32_t(word));
  scale_to_unit<void>(u);
  return u;
}

/// Makes n numbers from the words that begin at `position`, which have been renewed.
template <Real T>
[[gnu::always_inline]] inline void deliver_words(const Index* words, Index n, T* x) {
  for (Index k = 0; k < n; ++k) x[k] = T(number(words[k]));
}

/// Whether the n numbers that follow in a STATE whose frame has been checked lie in its block at hand.
inline bool at_hand(const Index* state, Index n) {
  Index position = state[position_word];
  return position >= first_word && position + n <= end_word;
}

/// Renews all the words.
template <class Isa>
void twist(Index* words);

/// Tempers words, and makes a number in (0, 1] of the low 31 bits of each.
template <Real T, class Isa>
void deliver(const Index* words, Index count, T* x);

/// Tempers words, and keeps the leading `bits` of the low 31 bits of each.
template <class Isa>
void deliver_high_bits(const Index* words, Index count, std::uint32_t* x, int bits);

/// The next n > 0 numbers of a STATE whose frame has been checked.
template <Real T>
void generate(Index n, Index* state, T* x);

/// The leading `bits` of the 31 of each of the next n > 0 numbers, without the numbers: the words that give
/// the numbers also give their bits.
void generate_high_bits(Index n, Index* state, std::uint32_t* x, int bits);

/// The same for any n, where a few numbers that lie in the block at hand are made in place, without a further
/// call.
template <Real T>
void take(Index n, Index* state, T* x);

}  // namespace vorn::rng::twister
