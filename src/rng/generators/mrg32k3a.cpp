// Generator 4: L'Ecuyer's MRG32k3a, the difference of two linear recurrences of order 3.
//
// STATE has two forms. The plain form keeps each value in the first word of a pair, and the coefficients
// beside them. The strided form, which a leap-frog leaves, keeps the values and the two matrices that advance
// them, by columns, with each number split into a pair (h, l) that stands for 65536·h + l.

#include <array>

#include "frame/errors.h"
#include "rng/generators/every_element.h"
#include "rng/generators/generators.h"

namespace vorn::rng::mrg32k3a {
namespace {

using Residue = std::uint64_t;
__extension__ using Wide = unsigned __int128;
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
      next = multiple(v);
    return {v[1], v[2], next};
  }

  /// The stream reduces its sum P, exact in double precision, by the quotient of P times the double nearest
  /// 1/Modulus, truncated, and keeps a P from 0 to Modulus as it is. Where P is a multiple of the modulus
  /// other than 0 that product can fall short of the quotient, and the value is the modulus, not 0.
  [[gnu::noinline]] static Residue multiple(const Triple& v) {
    const double sum = double(Oldest * Index(v[0]) + Middle * Index(v[1]) + Newest * Index(v[2]));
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

/// The second recurrence two values at a time: y(k) = (c·y(k-2) + d·y(k-3) + e·y(k-4)) mod m2, whose
/// coefficients are those of two of its steps, so that each product waits on the value two before it and not
/// on the one just made.
struct SecondTwice {
  static constexpr Residue c = a21 * a21 % m2, d = m2 - a23, e = m2 - a21 * a23 % m2;

  /// The sum of the three products, below 3·2^64, reduced by 2^32 ≡ m2's complement: twice by halves and
  /// once by a subtraction.
  static Residue next(Residue y2, Residue y3, Residue y4) {
    constexpr Residue complement = (Residue{1} << 32) - m2, low = 0xFFFFFFFF;
    Wide sum = Wide(c) * y2 + Wide(d) * y3 + Wide(e) * y4;
    auto words = Residue(sum), high = Residue(sum >> 64);
    Residue t = (words >> 32) * complement + (words & low) + high * (complement * complement);
    t = (t >> 32) * complement + (t & low);
    return t >= m2 ? t - m2 : t;
  }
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
    Index i = 0;
    // A call of fewer numbers goes one step at a time, which was as fast up to about this many.
    constexpr Index two_at_a_time = 32;
    if (*n >= two_at_a_time) {
      Residue oldest = w[0];
      step(i++);
      for (; i + 2 <= *n; i += 2) {
        Residue y0 = SecondTwice::next(w[1], w[0], oldest), y1 = SecondTwice::next(w[2], w[1], w[0]);
        oldest = w[1];
        if (y0 == 0 || y1 == 0) [[unlikely]] {
          // A multiple of m2 may stand as m2, which single steps tell.
          const Triple t = Second::step(w);
          y0 = t[2], y1 = Second::step(t)[2];
        }
        w = {w[2], y0, y1};
        v = First::step(v);
        deliver(i, y0);
        v = First::step(v);
        deliver(i + 1, y1);
      }
    }
    for (; i < *n; ++i) step(i);
  }
  First::store_values(v, state);
  Second::store_values(w, state);
}
VORN_INSTANTIATE_REAL(generate);

}  // namespace vorn::rng::mrg32k3a
