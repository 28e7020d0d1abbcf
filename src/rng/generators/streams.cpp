// Skip-ahead and leap-frog, for the generators whose steps are linear maps.

#include <numbers>

#include "frame/errors.h"
#include "rng/generators/generators.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

struct Jumps {
  Layout layout;
  void (*skip)(Index n, Index* state);
  void (*stride)(Index n, Index* state);
  bool skips_any_length;
  bool (*sound)(const Index* state) = [](const Index*) { return true; };

  /// Whether `state` holds this generator in words that its steps can take.
  bool holds(const Index* state) const { return layout.frames(state) && sound(state); }
};

constexpr Jumps linear_generators[] = {
    {congruential::layout, congruential::skip, congruential::stride, false},
    {wichmann_hill::layout, wichmann_hill::skip, wichmann_hill::stride, false, wichmann_hill::divisible},
    {mrg32k3a::layout, mrg32k3a::skip, mrg32k3a::stride, true},
};

/// Null for a generator that cannot jump.
const Jumps* jumps_of(const Index* state) {
  for (const Jumps& jumps : linear_generators)
    if (jumps.layout.genid == state[word::genid]) return &jumps;
  return nullptr;
}

/// From about 2^61 on.
bool too_long(Index n) { return std::log(double(n)) / std::numbers::ln2 >= 61; }

}  // namespace

namespace body {

void randskipahead(Index n, Index* state, Index& info) {
  const Jumps* jumps = jumps_of(state);
  info = jumps ? 0 : -2;
  if (info != 0 || n == 0) return;
  info = -first_illegal({{1, n < 0 || (too_long(n) && !jumps->skips_any_length)}, {2, !jumps->holds(state)}});
  if (info == 0) jumps->skip(n, state);
}

/// Generators step before they deliver, so stream k begins with value n + k - 1.
void randleapfrog(Index n, Index k, Index* state, Index& info) {
  const Jumps* jumps = jumps_of(state);
  info = jumps ? 0 : -3;
  if (info != 0) return;
  // One stream is the sequence itself, whatever the words hold.
  info = -first_illegal({{1, n < 1 || too_long(n)}, {2, k < 1 || k > n}, {3, n > 1 && !jumps->holds(state)}});
  if (info != 0 || n == 1) return;
  if (k > 1) jumps->skip(k - 1, state);
  jumps->stride(n, state);
}

}  // namespace body
}  // namespace vorn::rng
