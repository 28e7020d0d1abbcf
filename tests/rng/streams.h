// States for the tests: the built-in generators, and a user's generator that follows a script.
#pragma once

#include "f77/random.h"
#include "support/arrays.h"
#include "support/settings.h"

namespace vorn::test {

using Words = std::vector<Index>;

enum Genid : Index { congruential = 1, wichmann_hill, twister, mrg32k3a, blum_blum_shub };

/// Of just the length that the query answers.
template <Real T>
Words initialized(Index genid, const Words& seed = {1}, Index subid = 1) {
  Index lseed = std::ssize(seed), lstate = 0, info;
  f77::randinitialize<T>(genid, subid, seed.data(), lseed, nullptr, lstate, info);
  Guarded<Index> state(lstate);
  f77::randinitialize<T>(genid, subid, seed.data(), lseed, state.data(), lstate, info);
  EXPECT_EQ(info, 0);
  return {state.begin(), state.end()};
}

/// A call of a distribution with its parameters bound.
template <class Variate>
using Sampler = std::function<void(Index n, Index* state, Variate* x, Index& info)>;

#define VORN_SAMPLER(routine, ...) \
  [=](Index n, Index* state, auto* x, Index& info) { f77::routine<T>(n, __VA_ARGS__, state, x, info); }

template <class Variate>
std::vector<Variate> drawn(const Sampler<Variate>& sampler, Index n, Words& state) {
  Guarded<Variate> x(n);
  Index info = -99;
  sampler(n, state.data(), x.data(), info);
  EXPECT_EQ(info, 0);
  return {x.begin(), x.end()};
}

template <Real T>
std::vector<T> uniforms(Words& state, Index n) {
  return drawn<T>(VORN_SAMPLER(randuniform, 0, 1), n, state);
}

/// Draws from the table that `set_up(ref, lref, info)` builds in the length that it advises.
template <Real T>
Sampler<Index> through_table(const std::function<void(T*, Index&, Index&)>& set_up) {
  Index lref = -1, info;
  set_up(nullptr, lref, info);
  EXPECT_EQ(info, 1);
  Guarded<T> ref(lref);
  set_up(ref.data(), lref, info);
  EXPECT_EQ(info, 0);
  return VORN_SAMPLER(randgeneraldiscrete, ref.data());
}

#define VORN_SET_UP(routine, ...) \
  [=](T* ref, Index& lref, Index& info) { f77::routine##reference<T>(__VA_ARGS__, ref, lref, info); }

/// A user's generator that delivers `values` and then pseudo-random numbers, and notes the size of each call.
template <Real T>
class Script : Scoped {
 public:
  explicit Script(std::vector<T> values = {}) : values_(std::move(values)) {
    Index lseed = 1, lstate = std::ssize(state), info;
    auto address = std::bit_cast<Index>(this);
    f77::randinitializeuser<T>(initialize, generate, 99, 0, &address, lseed, state.data(), lstate, info);
    EXPECT_EQ(info, 0);
  }

  Words state = Words(7);
  Words calls;
  Index failing_call = -1;

 private:
  static void initialize(const Index* genid, const Index*, const Index* seed, Index*, Index* state, Index*,
                         Index* info) {
    std::ranges::copy(Words{4, 777, *genid, *seed}, state);
    *info = 0;
  }

  static void generate(const Index* n, Index* state, T* x, Index* info) {
    Script& script = *std::bit_cast<Script*>(state[3]);
    *info = std::ssize(script.calls) == script.failing_call ? 5 : 0;
    script.calls.push_back(*n);
    std::generate_n(x, *n, [&] { return script.next(); });
  }

  T next() { return used_ < values_.size() ? values_[used_++] : T(0.5 + random_.uniform<double>() / 2); }

  std::vector<T> values_;
  std::size_t used_ = 0;
  Random random_;
};

/// The variates that these uniforms give.
template <Real T, class Variate = T>
std::vector<Variate> scripted(const Exactly<Sampler<Variate>>& sampler, Index n, std::vector<T> values) {
  Script<T> script(std::move(values));
  return drawn(sampler, n, script.state);
}

/// Expects `call(info)` to set INFO to -position, and to report that under the routine's name.
template <Real T>
void expect_illegal(const std::string& stem, Index position, const std::function<void(Index&)>& call) {
  Index info = 0;
  EXPECT_EQ(reported([&] { call(info); }), illegal<T>(stem, position));
  EXPECT_EQ(info, -position) << stem;
}

}  // namespace vorn::test
