// The steps of the Mersenne Twister, on four words at a time.
#include "frame/simd.h"
#include "rng/generators/twister.h"

namespace vorn::rng::twister {
namespace {

constexpr Index middle = 397;
constexpr std::uint32_t upper_mask = 0x80000000, twist_matrix = 0x9908B0DF;

/// The steps below take one word or four.
using Word = std::uint32_t;
using FourWords [[gnu::vector_size(16)]] = Word;

FourWords load_four(const Index* from) {
  auto pair = [&](int i) { return __m128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i))); };
  return FourWords(_mm_shuffle_ps(pair(0), pair(2), _MM_SHUFFLE(2, 0, 2, 0)));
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

/// Renews `count` consecutive words, among whose partners there is no wrap.
void renew(Index* words, const Index* next, const Index* distant, Index count) {
  Index k = 0;
  for (; k + 4 <= count; k += 4)
    store_four(twisted(load_four(words + k), load_four(next + k), load_four(distant + k)), words + k);
  for (; k < count; ++k) words[k] = std::int32_t(twisted(Word(words[k]), Word(next[k]), Word(distant[k])));
}

}  // namespace

template <class Isa>
void twist(Index* words) {
  constexpr Index wrap = degree - middle, last = degree - 1;
  renew(words, words + 1, words + middle, wrap);
  renew(words + wrap, words + wrap + 1, words, last - wrap);
  renew(words + last, words, words + middle - 1, 1);
}
VORN_INSTANTIATE_FOR(twist, Target);

template <Real T, class Isa>
void deliver(const Index* words, Index count, T* x) {
  Index k = 0;
  for (; k + 4 <= count; k += 4) {
    auto u = __builtin_convertvector(__v4si(tempered<Isa>(load_four(words + k))), __v4df);
    scale_to_unit<Isa>(u);
    auto rounded = __builtin_convertvector(u, typename Vec<T, Isa, 4>::Raw);
    std::memcpy(x + k, &rounded, sizeof rounded);
  }
  for (; k < count; ++k) {
    double u = tempered<Isa>(Word(words[k]));
    scale_to_unit<Isa>(u);
    x[k] = T(u);
  }
}
VORN_INSTANTIATE_REAL(deliver, Target);

template <Real T, class Isa>
void deliver_pieces(const Index* words, Index count, std::uint32_t* x) {
  constexpr int shift = 31 - piece_bits;
  Index k = 0;
  for (; k + 4 <= count; k += 4) {
    FourWords y = tempered<Isa>(load_four(words + k));
    FourWords pieces = std::same_as<T, double> ? y >> shift : FourWords(single_pieces<Isa>(__m128i(y)));
    std::memcpy(x + k, &pieces, sizeof pieces);
  }
  for (; k < count; ++k) {
    Word y = tempered<Isa>(Word(words[k]));
    x[k] = std::same_as<T, double> ? y >> shift : single_piece<Isa>(y);
  }
}
VORN_INSTANTIATE_REAL(deliver_pieces, Target);

}  // namespace vorn::rng::twister
