// Generator 1: y := 13^13·y mod 2^59. STATE keeps x = 2y, and the number delivered is x / 2^60.

#include "frame/errors.h"
#include "rng/generators/every_element.h"
#include "rng/generators/generators.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace congruential {
namespace {

constexpr Index value_word = 4, multiplier_word = 8;
constexpr Index first_multiplier = 302875106592253;

/// a·b mod 2^60
Index times(Index a, Index b) {
  return Index(std::uint64_t(a) * std::uint64_t(b) % (std::uint64_t{1} << 60));
}

Index first_value(Index seed) { return Index(4 * std::uint64_t(seed) + 2); }

template <Real T>
T next(Index& x, Index multiplier) {
  x = times(multiplier, x);
  return T(x) * T(0x1p-60);
}

constexpr Index lanes = 4;

/// Numbers as `next` makes them, four values in a row each stepping to the one four on by the fourth power
/// of the multiplier, so that no product waits for the one before. Out of line, so that a call of a few
/// numbers sets up nothing of it.
template <Real T>
[[gnu::noinline]] void generate_in_lanes(Index n, Index* state, T* x) {
  Index multiplier = state[multiplier_word];
  Index v0 = times(multiplier, state[value_word]), v1 = times(multiplier, v0), v2 = times(multiplier, v1),
        v3 = times(multiplier, v2);
  const Index leap = times(times(multiplier, multiplier), times(multiplier, multiplier)), groups = n / lanes;
  auto deliver = [&](Index g) {
    T* group = x + lanes * g;
    group[0] = T(v0) * T(0x1p-60);
    group[1] = T(v1) * T(0x1p-60);
    group[2] = T(v2) * T(0x1p-60);
    group[3] = T(v3) * T(0x1p-60);
  };
  each_element(groups - 1, [&](Index g) {
    deliver(g);
    v0 = times(leap, v0);
    v1 = times(leap, v1);
    v2 = times(leap, v2);
    v3 = times(leap, v3);
  });
  deliver(groups - 1);
  for (Index i = lanes * groups; i < n; ++i) x[i] = next<T>(v3, multiplier);
  state[value_word] = v3;
}

}  // namespace

void skip(Index n, Index* state) {
  state[value_word] = times(power(state[multiplier_word], n, times), state[value_word]);
}

void stride(Index n, Index* state) { state[multiplier_word] = power(state[multiplier_word], n, times); }

bool complete_seeds(std::span<const Index> given, double scale, std::span<Index> seeds) {
  bool enough = given.size() >= seeds.size();
  if (enough) given = given.first(seeds.size());
  if (std::ranges::min(given) < 1) return false;
  auto missing = std::ranges::copy(given.subspan(enough ? 0 : 1), seeds.begin()).out;
  Index x = first_value(given[0]);
  std::generate(missing, seeds.end(), [&] { return Index(scale * next<double>(x, first_multiplier)); });
  return true;
}

}  // namespace congruential

namespace entry {
using namespace congruential;

void rngyb0ini(Index genid, Index /*subid*/, const Index* seed, Index& lseed, Index* state, Index& lstate,
               Index& info) {
  info = genid != layout.genid ? -1 : layout.answers_query(lseed, lstate);
  if (info == 0) info = -first_illegal({{3, seed[0] < 1}, {6, lstate < layout.length}});
  if (info != 0) return;
  layout.write_frame(state);
  state[value_word] = first_value(seed[0]);
  state[multiplier_word] = first_multiplier;
}

template <Real T>
void rngyb0gnd(Index n, Index* state, T* x, Index& info) {
  info = -first_illegal({{1, n < 0}, {2, !layout.begins(state)}});
  if (info != 0) return;
  // Below about four groups the lanes' set-up costs more than they save.
  if (n >= 4 * lanes) return generate_in_lanes(n, state, x);
  Index value = state[value_word], multiplier = state[multiplier_word];
  std::generate_n(x, n, [&] { return next<T>(value, multiplier); });
  state[value_word] = value;
}
VORN_INSTANTIATE_REAL(rngyb0gnd);

}  // namespace entry
}  // namespace vorn::rng
