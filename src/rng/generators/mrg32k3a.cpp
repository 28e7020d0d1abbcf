// Generator 4: L'Ecuyer's MRG32k3a, the difference of two linear recurrences of order 3.
//
// STATE has two forms. The plain form keeps each value in the first word of a pair, and the coefficients
// beside them. The strided form, which a leap-frog leaves, keeps the values and the two matrices that advance
// them, by columns, with each number split into a pair (h, l) that stands for 65536·h + l.

#include <emmintrin.h>

#include <array>

#include "frame/errors.h"
#include "rng/generators/every_element.h"
#include "rng/generators/generators.h"

namespace vorn::rng::mrg32k3a {
namespace {

using Residue = std::uint64_t;
using Triple = std::array<Residue, 3>;  ///< the oldest value first
using Columns = std::array<Triple, 3>;

constexpr Residue m1 = 4294967087, a12 = 1403580, a13 = 810728;
constexpr Residue m2 = 4294944443, a21 = 527612, a23 = 1370589;

constexpr Index form_word = 4;
constexpr std::array<std::pair<Index, Residue>, 6> plain_constants{
    {{19, a12}, {21, a13}, {23, a21}, {27, a23}, {53, m1}, {55, m2}}};

bool is_strided(const Index* state) { return state[form_word] != 0; }

constexpr Index split_base = 65536;

Triple load_split(const Index* pairs) {
  Triple v;
  for (int i = 0; i < 3; ++i) v[i] = pairs[2 * i] * split_base + pairs[2 * i + 1];
  return v;
}

void store_split(const Triple& v, Index* pairs) {
  for (int i = 0; i < 3; ++i) {
    pairs[2 * i] = v[i] > split_base ? Index(v[i] / split_base) : 0;
    pairs[2 * i + 1] = Index(v[i]) - pairs[2 * i] * split_base;
  }
}

/// x(n) = (Oldest·x(n-3) + Middle·x(n-2) + Newest·x(n-1)) mod Modulus, and where STATE keeps it.
template <Residue Modulus, Index Oldest, Index Middle, Index Newest, Index ValueWords, Index MatrixWords,
          Index ComplementWord>
struct Recurrence {
  /// The values lie below 2^32, less than twice the modulus, so that the sum is positive.
  static Triple step(const Triple& v) {
    static_assert(Oldest < 0 && Middle >= 0 && Newest >= 0);
    Residue next = (-Oldest * (2 * Modulus - v[0]) + Middle * v[1] + Newest * v[2]) % Modulus;
    if (next == 0) [[unlikely]]
      next = multiple(v[0], v[1], v[2]);
    return {v[1], v[2], next};
  }

  /// The stream reduces its sum P, exact in double precision, by the quotient of P times the double nearest
  /// 1/Modulus, truncated, and keeps a P from 0 to Modulus as it is. Where P is a multiple of the modulus
  /// other than 0 that product can fall short of the quotient, and the value is the modulus, not 0. It takes
  /// the values in registers: had it their address, the steps would keep them in memory and store and load
  /// them again at each step, which made a call of one number take twice its time at half the places where
  /// the link could put this code.
  [[gnu::noinline]] static Residue multiple(Residue oldest, Residue middle, Residue newest) {
    const double sum = double(Oldest * Index(oldest) + Middle * Index(middle) + Newest * Index(newest));
    const double modulus = double(Modulus), quotient = double(std::int32_t(sum * (1 / modulus)) - (sum < 0));
    return Residue(sum < 0 || sum > modulus ? sum - quotient * modulus : sum);
  }

  static Triple apply(const Columns& a, const Triple& v) {
    Triple result;
    for (int i = 0; i < 3; ++i)
      result[i] = (a[0][i] * v[0] % Modulus + a[1][i] * v[1] % Modulus + a[2][i] * v[2] % Modulus) % Modulus;
    return result;
  }

  static Columns times(const Columns& a, const Columns& b) {
    return {apply(a, b[0]), apply(a, b[1]), apply(a, b[2])};
  }

  /// Seeds are stored as they were given. The stream takes those below 2^32 as they are, as it does the
  /// modulus that a value may be, and those above, whose sums double precision would not hold, reduced.
  static Triple values(const Index* state) {
    const Index* pairs = state + ValueWords;
    if (is_strided(state)) return load_split(pairs);
    auto value = [](Index word) {
      return Residue(word) >> 32 == 0 ? Residue(word) : Residue(word) % Modulus;
    };
    return {value(pairs[0]), value(pairs[2]), value(pairs[4])};
  }

  static void store_values(const Triple& v, Index* state) {
    if (is_strided(state)) return store_split(v, state + ValueWords);
    for (int i = 0; i < 3; ++i) state[ValueWords + 2 * i] = Index(v[i]);
  }

  /// The matrix that advances the values by one number of the stream.
  static Columns transition(const Index* state) {
    const Index* pairs = state + MatrixWords;
    if (is_strided(state)) return {load_split(pairs), load_split(pairs + 6), load_split(pairs + 12)};
    return {step({1, 0, 0}), step({0, 1, 0}), step({0, 0, 1})};
  }

  static void skip(Index n, Index* state) {
    store_values(apply(power(transition(state), n, times), values(state)), state);
  }

  /// Leaves the form word to the caller.
  static void stride(Index n, Index* state) {
    Columns a = power(transition(state), n, times);
    store_split(values(state), state + ValueWords);
    for (int j = 0; j < 3; ++j) store_split(a[j], state + MatrixWords + 6 * j);
    state[ComplementWord] = (Index{1} << 32) - Modulus;
  }
};

using First = Recurrence<m1, -Index{a13}, a12, 0, 5, 17, 54>;
using Second = Recurrence<m2, -Index{a23}, 0, a21, 11, 35, 56>;

/// The weights of the last three values, the oldest first, in each of the next `count` values of a
/// recurrence of the given weights.
template <int count>
constexpr std::array<Triple, count> weights_ahead(Residue modulus, Residue oldest, Residue middle,
                                                  Residue newest) {
  std::array<Triple, count + 3> row{Triple{1, 0, 0}, Triple{0, 1, 0}, Triple{0, 0, 1}};
  for (int k = 3; k < count + 3; ++k)
    for (int i = 0; i < 3; ++i)
      row[k][i] = (oldest * row[k - 3][i] % modulus + middle * row[k - 2][i] % modulus +
                   newest * row[k - 1][i] % modulus) %
                  modulus;
  std::array<Triple, count> ahead;
  std::copy(row.begin() + 3, row.end(), ahead.begin());
  return ahead;
}

/// Both recurrences four values at a time, in registers of two lanes of 64 bits: the first recurrence's value
/// in the low lane and the second's in the high one. Each of the four is the sum of the last three values
/// times the weights that one to four steps give them, so that the four wait on the block before and not on
/// each other. The values are residues, below 2^32; a block that makes a residue of 0, which the stream may
/// keep as its modulus, is taken again by single steps.
class Blocks {
 public:
  static constexpr int length = 4;

  /// Loads the last three values of each recurrence, the oldest first: below 2^32, as STATE holds them.
  Blocks(const Triple& v, const Triple& w) {
    for (int i = 0; i < 3; ++i) last_[i] = _mm_set_epi64x(std::int64_t(w[i]), std::int64_t(v[i]));
  }

  /// Makes the next block, and whether each of its values is other than 0.
  [[gnu::always_inline]] bool next(__m128i (&block)[length]) const {
#pragma GCC unroll 4
    for (int k = 0; k < length; ++k) {
      __m128i sum = fold(_mm_mul_epu32(__m128i(weights[k][0]), last_[0]));
      sum = _mm_add_epi64(sum, fold(_mm_mul_epu32(__m128i(weights[k][1]), last_[1])));
      sum = _mm_add_epi64(sum, fold(_mm_mul_epu32(__m128i(weights[k][2]), last_[2])));
      block[k] = reduced(fold(sum));
    }
    __m128i zeros = _mm_setzero_si128();
#pragma GCC unroll 4
    for (const __m128i& value : block)
      zeros = _mm_or_si128(zeros, _mm_cmpeq_epi32(value, _mm_setzero_si128()));
    // The high half of each lane is 0.
    return (_mm_movemask_ps(_mm_castsi128_ps(zeros)) & 0b0101) == 0;
  }

  /// Takes the last three values of `block` as the last values.
  void advance(const __m128i (&block)[length]) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) last_[i] = block[length - 3 + i];
  }

  /// The last three values of the first recurrence (lane 0) or of the second (lane 1). Those that a block
  /// made are those of the stream, which keeps a residue other than 0 as it is.
  Triple values(int lane) const {
    Triple v;
    for (int i = 0; i < 3; ++i)
      v[i] = Residue(_mm_cvtsi128_si64(lane == 0 ? last_[i] : _mm_unpackhi_epi64(last_[i], last_[i])));
    return v;
  }

  /// The numbers of two values of each recurrence, in place of `difference`.
  template <Real T>
  static void deliver(__m128i first, __m128i second, T* x) {
    __m128i z = _mm_sub_epi64(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
    z = _mm_add_epi64(z, _mm_and_si128(negative(_mm_sub_epi64(z, _mm_set1_epi64x(1))), _mm_set1_epi64x(m1)));
    // Below 2^52, z is the low bits of 2^52 + z.
    const __m128d exponent = _mm_set1_pd(0x1p52);
    __m128d u =
        _mm_mul_pd(_mm_sub_pd(_mm_or_pd(_mm_castsi128_pd(z), exponent), exponent), _mm_set1_pd(1.0 / m1));
    if constexpr (std::same_as<T, double>)
      _mm_storeu_pd(x, u);
    else
      _mm_storel_pi(reinterpret_cast<__m64*>(x), _mm_cvtpd_ps(u));
  }

 private:
  /// t ≡ (t >> 32)·c + t mod 2^32 in each lane, c being 2^32 less its modulus. Of a product below 2^64 it
  /// leaves less than 2^32·(c + 1), and of the sum of three such, less than twice the modulus.
  static __m128i fold(__m128i t) {
    const __m128i complements = _mm_set_epi64x((Index{1} << 32) - m2, (Index{1} << 32) - m1);
    return _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(t, 32), complements),
                         _mm_and_si128(t, _mm_set1_epi64x(0xFFFFFFFF)));
  }

  /// All ones in a lane that is below 0, taken as a signed number.
  static __m128i negative(__m128i t) {
    return _mm_srai_epi32(_mm_shuffle_epi32(t, _MM_SHUFFLE(3, 3, 1, 1)), 31);
  }

  /// A lane below twice its modulus, reduced.
  static __m128i reduced(__m128i t) {
    const __m128i moduli = _mm_set_epi64x(m2, m1);
    t = _mm_sub_epi64(t, moduli);
    return _mm_add_epi64(t, _mm_and_si128(negative(t), moduli));
  }

  using Lanes [[gnu::vector_size(16)]] = Residue;
  /// weights[k][i], for the k-th new value of each recurrence: the weight of the i-th of the last three.
  static constexpr auto weights = [] {
    constexpr auto first = weights_ahead<length>(m1, m1 - a13, a12, 0),
                   second = weights_ahead<length>(m2, m2 - a23, 0, a21);
    std::array<std::array<Lanes, 3>, length> lanes{};
    for (int k = 0; k < length; ++k)
      for (int i = 0; i < 3; ++i) lanes[k][i] = Lanes{first[k][i], second[k][i]};
    return lanes;
  }();

  __m128i last_[3];
};

/// From 1 to m1.
double difference(Residue x, Residue y) {
  Index z = Index(x - y);
  return double(z + (z <= 0 ? Index{m1} : 0));
}

}  // namespace

void skip(Index n, Index* state) {
  First::skip(n, state);
  Second::skip(n, state);
}

void stride(Index n, Index* state) {
  First::stride(n, state);
  Second::stride(n, state);
  state[form_word] = 1;
}

void initialize(const Index* seed, Index& lseed, Index* state, Index& lstate, Index& info) {
  info = layout.answers_query(lseed, lstate);
  if (info != 0) return;
  std::array<Index, layout.seeds> s;
  info = -first_illegal(
      {{6, lstate < layout.length}, {3, !congruential::complete_seeds(std::span(seed, lseed), 0x1p30, s)}});
  if (info != 0) return;

  std::fill_n(state, lstate, 0);
  layout.write_frame(state);
  for (auto [place, value] : plain_constants) state[place] = Index(value);
  First::store_values({Residue(s[0]), Residue(s[1]), Residue(s[2])}, state);
  Second::store_values({Residue(s[3]), Residue(s[4]), Residue(s[5])}, state);
}

template <Real T>
void generate(const Index* n, Index* state, T* x, Index* info) {
  *info = -first_illegal({{2, !layout.frames(state)}, {1, *n < 0}});
  if (*info != 0) return;
  if (*n > walk_piece)
    return in_pieces(*n, x, [state, info](Index count, T* piece) { generate(&count, state, piece, info); });
  Triple v = First::values(state), w = Second::values(state);
  // One form divides by m1 and the other multiplies by its reciprocal, which may differ in the last bit.
  if (is_strided(state)) {
    Columns a = First::transition(state), b = Second::transition(state);
    for (T& u : std::span(x, *n)) {
      v = First::apply(a, v);
      w = Second::apply(b, w);
      u = T(difference(v[2], w[2]) / m1);
    }
  } else {
    auto deliver = [&](Index i, Residue y) { x[i] = T(difference(v[2], y) * (1.0 / m1)); };
    auto step = [&](Index i) {
      v = First::step(v);
      w = Second::step(w);
      deliver(i, w[2]);
    };
    const Index count = *n;
    Index i = 0;
    // A call of fewer numbers goes one step at a time, which is faster below about this many.
    constexpr Index in_blocks = 12;
    if (count >= in_blocks) {
      Blocks blocks(v, w);
      __m128i block[Blocks::length];
      for (; i + Blocks::length <= count; i += Blocks::length) {
        if (blocks.next(block)) [[likely]] {
          Blocks::deliver(block[0], block[1], x + i);
          Blocks::deliver(block[2], block[3], x + i + 2);
          blocks.advance(block);
          continue;
        }
        v = blocks.values(0), w = blocks.values(1);
        for (Index j = i; j < i + Blocks::length; ++j) step(j);
        blocks = Blocks(v, w);
      }
      v = blocks.values(0), w = blocks.values(1);
    }
    for (; i < count; ++i) step(i);
  }
  First::store_values(v, state);
  Second::store_values(w, state);
}
VORN_INSTANTIATE_REAL(generate);

}  // namespace vorn::rng::mrg32k3a
