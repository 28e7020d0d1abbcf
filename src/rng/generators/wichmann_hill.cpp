// Generator 2: four multiplicative generators x := a·x mod m, delivering 1 - frac(Σ x/m).

#include <array>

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
