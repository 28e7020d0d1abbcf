// Generator 3: the Mersenne Twister MT19937, worked in place. Each of its 32-bit words lies sign-extended in
// a word of STATE, and a number is made of the low 31 bits of a tempered word.

#include <emmintrin.h>

#include "frame/errors.h"
#include "rng/generators/generators.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace twister {
namespace {

constexpr Index degree = 624, middle = 397;
/// The position word holds the number of the next word to temper.
constexpr Index position_word = 4, first_word = 5, end_word = first_word + degree;
constexpr std::uint32_t upper_mask = 0x80000000, lower_mask = 0x7FFFFFFF, twist_matrix = 0x9908B0DF;

/// The steps below take one word or four.
using Word = std::uint32_t;
using FourWords [[gnu::vector_size(16)]] = Word;

FourWords load_four(const Index* from) {
  auto pair = [&](int i) { return FourWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i))); };
  return FourWords(_mm_shuffle_ps(__m128(pair(0)), __m128(pair(2)), _MM_SHUFFLE(2, 0, 2, 0)));
}

void store_four(FourWords words, Index* to) {
  __m128i low = __m128i(words), high = _mm_srai_epi32(low, 31);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi32(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2), _mm_unpackhi_epi32(low, high));
}

template <class Words>
Words twisted(Words word, Words next, Words distant) {
  Words y = (word & upper_mask) | (next & lower_mask);
  return distant ^ (y >> 1) ^ (-(y & 1) & twist_matrix);
}

template <class Words>
Words tempered(Words y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680;
  y ^= (y << 15) & 0xEFC60000;
  y ^= y >> 18;
  return y & lower_mask;
}

/// Renews `count` consecutive words, among whose partners there is no wrap.
void renew(Index* words, const Index* next, const Index* distant, Index count) {
  Index k = 0;
  for (; k + 4 <= count; k += 4)
    store_four(twisted(load_four(words + k), load_four(next + k), load_four(distant + k)), words + k);
  for (; k < count; ++k) words[k] = std::int32_t(twisted(Word(words[k]), Word(next[k]), Word(distant[k])));
}

void twist(Index* state) {
  constexpr Index wrap = degree - middle, last = degree - 1;
  Index* mt = state + first_word;
  renew(mt, mt + 1, mt + middle, wrap);
  renew(mt + wrap, mt + wrap + 1, mt, last - wrap);
  renew(mt + last, mt, mt + middle - 1, 1);
  state[position_word] = first_word;
}

/// In (0, 1]: the offset is absorbed by every word but 0.
template <Real T>
T to_unit(Word y) {
  return T((double(std::int32_t(y)) + 0x1p-53) * (1.0 / lower_mask));
}

template <Real T>
void deliver(const Index* words, Index count, T* x) {
#pragma omp simd
  for (Index k = 0; k < count; ++k) x[k] = to_unit<T>(tempered(Word(words[k])));
}

}  // namespace
}  // namespace twister

namespace entry {
using namespace twister;

void rngmt0ini(Index genid, Index /*subid*/, const Index* seed, Index& lseed, Index* state, Index& lstate,
               Index& info) {
  info = genid != layout.genid ? -1 : layout.answers_query(lseed, lstate);
  if (info == 0 && lstate < layout.length) info = -6;
  if (info == 0 &&
      !congruential::complete_seeds(std::span(seed, lseed), 0x1p30, {state + first_word, degree}))
    info = -3;
  if (info != 0) return;
  layout.write_frame(state);
  twist(state);
}

template <Real T>
void rngmt0gnd(Index n, Index* state, T* x, Index& info) {
  info = -first_illegal({{2, !layout.frames(state)}, {1, n < 0}});
  if (info != 0) return;
  Index& position = state[position_word];
  do {
    if (position < first_word || position >= end_word) twist(state);
    Index count = min(n, end_word - position);
    deliver(state + position, count, x);
    position += count;
    x += count;
    n -= count;
  } while (n > 0);
}
VORN_INSTANTIATE_REAL(rngmt0gnd);

}  // namespace entry
}  // namespace vorn::rng
