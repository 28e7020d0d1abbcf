// Generator 1: y := 13^13·y mod 2^59. STATE keeps x = 2y, and the number delivered is x / 2^60.

#include "frame/errors.h"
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
  Index value = state[value_word], multiplier = state[multiplier_word];
  std::generate_n(x, n, [&] { return next<T>(value, multiplier); });
  state[value_word] = value;
}
VORN_INSTANTIATE_REAL(rngyb0gnd);

}  // namespace entry
}  // namespace vorn::rng
