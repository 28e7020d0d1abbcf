// Generator 2: four multiplicative generators x := a·x mod m, delivering 1 - frac(Σ x/m).

#include <emmintrin.h>

#include <array>
#include <bit>

#include "frame/errors.h"
#include "rng/generators/every_element.h"
#include "rng/generators/generators.h"
#include "rng/generators/wichmann_hill_table.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace wichmann_hill {
namespace {

constexpr int components = 4;
constexpr Index value_words = 4, multiplier_words = 8, modulus_words = 12;

/// The largest seed whose product with any multiplier stays below 2^31.
constexpr Index largest_seed = 16909320;

/// A full set of seeds and a partial one are brought into range differently.
Index in_range(Index seed, bool full_set) {
  if (seed <= largest_seed) return seed;
  return (seed % largest_seed + (full_set ? 1 : 0)) % largest_seed + 1;
}

Index multiplier_power(const Index* state, int i, Index n) {
  Index modulus = state[modulus_words + i];
  return power(state[multiplier_words + i], n, [=](Index a, Index b) { return a * b % modulus; });
}

struct Component {
  std::uint64_t value, multiplier, modulus;
  double reciprocal = 1 / double(modulus);

  /// Steps, and returns x/m.
  double next() {
    value = multiplier * value % modulus;
    return double(Index(value)) * reciprocal;
  }
};

Component component(const Index* state, int i) {
  auto at = [&](Index words) { return std::uint64_t(state[words + i]); };
  return {at(value_words), at(multiplier_words), at(modulus_words)};
}

/// Two components' values, multipliers or moduli in the lanes of an SSE2 register: those of 1 and 2, or of 3
/// and 4.
using Pair [[gnu::vector_size(16)]] = double;

/// Adding and then subtracting it rounds a double below 2^51 to an integer.
constexpr double rounder = 0x1.8p52;

/// p mod m for whole p below 2^53 and m from 2^23 to 2^24, with r the doubles nearest 1/m. p·r lies within a
/// half of p/m, so the rounded quotient is ⌊p/m⌋ or one more, and every product and difference is exact.
Pair reduced(Pair p, Pair m, Pair r) {
  using Mask [[gnu::vector_size(16)]] = std::int64_t;
  Pair rest = p - ((p * r + rounder) - rounder) * m;
  return rest + std::bit_cast<Pair>((rest < 0) & std::bit_cast<Mask>(m));
}

/// The largest multiplier whose fourth power times any value stays below 2^53 unreduced: that of every table
/// row.
constexpr Index small_multiplier = 127;

/// Whether the state's moduli are those of the table, near 2^24, and its values and multipliers small enough
/// that every step and power below stays exact in doubles.
bool fits_doubles(const Index* state) {
  for (int i = 0; i < components; ++i) {
    Index x = state[value_words + i], a = state[multiplier_words + i], m = state[modulus_words + i];
    if (m <= Index{1} << 23 || m > Index{1} << 24 || a < 0 || a >= Index{1} << 25 || x < 0 ||
        x >= Index{1} << 25)
      return false;
  }
  return true;
}

/// The numbers, four a pass while four are left: each value of a pass is the product of the values before it
/// by a power of the multipliers, so that no product waits for the one before. The rest go a step at a time.
/// A call of fewer than four takes the integer steps, which set up nothing.
template <Real T>
[[gnu::noinline]] void generate_in_lanes(Index n, Index* state, T* x) {
  auto pair = [&](Index words, int half) {
    return Pair{double(state[words + 2 * half]), double(state[words + 2 * half + 1])};
  };
  bool small = std::all_of(state + multiplier_words, state + multiplier_words + components,
                           [](Index a) { return a <= small_multiplier; });
  // power[k] holds the multipliers to the power k + 1: those of a small multiplier are exact unreduced.
  Pair m[2], r[2], power[4][2], value[2];
  for (int h = 0; h < 2; ++h) {
    m[h] = pair(modulus_words, h);
    r[h] = 1 / m[h];
    value[h] = pair(value_words, h);
    auto times = [&](Pair u, Pair v) { return small ? u * v : reduced(u * v, m[h], r[h]); };
    power[0][h] = pair(multiplier_words, h);
    power[1][h] = times(power[0][h], power[0][h]);
    power[2][h] = times(power[1][h], power[0][h]);
    power[3][h] = times(power[1][h], power[1][h]);
  }
  auto step = [&](int k, int h) { return reduced(power[k][h] * value[h], m[h], r[h]); };
  // The numbers of two sets of values, one in each lane.
  auto numbers = [&](Pair v0, Pair v1, Pair w0, Pair w1) {
    Pair s = v0 * r[0] + v1 * r[1], t = w0 * r[0] + w1 * r[1];
    Pair sum = Pair{s[0], t[0]} + Pair{s[1], t[1]};
    return 1 - (sum - Pair(_mm_cvtepi32_pd(_mm_cvttpd_epi32(__m128d(sum)))));
  };
  Index i = 0;
  for (; i + 4 <= n; i += 4) {
    Pair u = numbers(step(0, 0), step(0, 1), step(1, 0), step(1, 1));
    Pair v0 = step(3, 0), v1 = step(3, 1);
    Pair w = numbers(step(2, 0), step(2, 1), v0, v1);
    x[i] = T(u[0]);
    x[i + 1] = T(u[1]);
    x[i + 2] = T(w[0]);
    x[i + 3] = T(w[1]);
    value[0] = v0;
    value[1] = v1;
  }
  for (; i < n; ++i) {
    value[0] = step(0, 0);
    value[1] = step(0, 1);
    x[i] = T(numbers(value[0], value[1], value[0], value[1])[0]);
  }
  for (int h = 0; h < 2; ++h)
    for (int lane = 0; lane < 2; ++lane) state[value_words + 2 * h + lane] = Index(value[h][lane]);
}

}  // namespace

bool divisible(const Index* state) {
  return std::all_of(state + modulus_words, state + modulus_words + components,
                     [](Index m) { return m > 0; });
}

void skip(Index n, Index* state) {
  for (int i = 0; i < components; ++i)
    state[value_words + i] =
        multiplier_power(state, i, n) * state[value_words + i] % state[modulus_words + i];
}

void stride(Index n, Index* state) {
  for (int i = 0; i < components; ++i) state[multiplier_words + i] = multiplier_power(state, i, n);
}

}  // namespace wichmann_hill

namespace entry {
using namespace wichmann_hill;

void rngwh0ini(Index genid, Index subid, const Index* seed, Index& lseed, Index* state, Index& lstate,
               Index& info) {
  info = -first_illegal({{1, genid != layout.genid}, {2, subid < 1 || subid > std::ssize(parameter_sets)}});
  if (info == 0) info = layout.answers_query(lseed, lstate);
  if (info != 0) return;
  std::array<Index, components> seeds;
  info = -first_illegal({{6, lstate < layout.length},
                         {3, !congruential::complete_seeds(std::span(seed, lseed), largest_seed, seeds)}});
  if (info != 0) return;

  layout.write_frame(state, subid);
  const Parameters& set = parameter_sets[subid - 1];
  for (int i = 0; i < components; ++i) {
    state[value_words + i] = in_range(seeds[i], lseed >= components);
    state[multiplier_words + i] = set.multipliers[i];
    state[modulus_words + i] = set.moduli[i];
  }
}

template <Real T>
void rngwh0gnd(Index n, Index* state, T* x, Index& info) {
  info = -first_illegal({{1, n < 0}, {2, !layout.begins(state) || !divisible(state)}});
  if (info != 0) return;
  if (n > walk_piece)
    return in_pieces(n, x, [state, &info](Index count, T* piece) { rngwh0gnd(count, state, piece, info); });
  if (n >= 4 && fits_doubles(state)) return generate_in_lanes(n, state, x);
  std::array c{component(state, 0), component(state, 1), component(state, 2), component(state, 3)};
  for (T& u : std::span(x, n)) {
    double sum = (c[0].next() + c[2].next()) + (c[1].next() + c[3].next());
    u = T(1 - (sum - int(sum)));
  }
  for (int i = 0; i < components; ++i) state[value_words + i] = Index(c[i].value);
}
VORN_INSTANTIATE_REAL(rngwh0gnd);

}  // namespace entry
}  // namespace vorn::rng
