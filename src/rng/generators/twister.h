// The two steps of the Mersenne Twister MT19937, worked in place on 32-bit words that each lie sign-extended
// in a word of STATE.
#pragma once

#include <emmintrin.h>

#include <bit>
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

/// How many leading bits of a number make a piece: ⌊u·2^16⌋ of the number u in its precision, 1 giving
/// 2^16 - 1.
inline constexpr int piece_bits = 16;

/// The bits of a single that keep a power of 2.
inline constexpr std::int32_t sign_and_exponent = std::int32_t(0xFF800000);

/// The piece of the single nearest the number of each of four tempered words y. The number exceeds y/2^31 by
/// a part in 2^31, so its rounding to a single carries y up to the next multiple of its spacing from half a
/// spacing below, a tie too. For y of b bits the spacing is 2^(b-24), and half of it the leading power of 2
/// of y / 2^24: below 25 bits there is none, and no rounding reaches the next multiple of 2^15. A test
/// checks all 2^31.
template <class Isa>
inline __m128i single_pieces(__m128i y) {
  __m128i lead = _mm_castps_si128(_mm_cvtepi32_ps(_mm_srli_epi32(y, 24)));
  __m128i half = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_and_si128(lead, _mm_set1_epi32(sign_and_exponent))));
  __m128i piece = _mm_srli_epi32(_mm_add_epi32(y, half), 31 - piece_bits);
  return _mm_sub_epi32(piece, _mm_srli_epi32(piece, piece_bits));  // 2^16 becomes 2^16 - 1
}

/// The same for one word.
template <class Isa>
inline std::uint32_t single_piece(std::uint32_t y) {
  float lead = float(std::int32_t(y >> 24));
  auto half = std::uint32_t(std::bit_cast<float>(std::bit_cast<std::int32_t>(lead) & sign_and_exponent));
  std::uint32_t piece = (y + half) >> (31 - piece_bits);
  return piece - (piece >> piece_bits);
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

/// Tempers words, and makes the piece of each one's number in precision T: in double precision the leading
/// bits of its low 31.
template <Real T, class Isa>
void deliver_pieces(const Index* words, Index count, std::uint32_t* x);

/// The next n > 0 numbers of a STATE whose frame has been checked.
template <Real T>
void generate(Index n, Index* state, T* x);

/// The pieces of the next n > 0 numbers in precision T, without the numbers: the words that give the numbers
/// also give their pieces.
template <Real T>
void generate_pieces(Index n, Index* state, std::uint32_t* x);

/// The same for any n, where a few numbers that lie in the block at hand are made in place, without a further
/// call.
template <Real T>
void take(Index n, Index* state, T* x);

}  // namespace vorn::rng::twister
