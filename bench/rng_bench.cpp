// Blocks of variates from the Mersenne Twister, against <random> on std::mt19937.

#include "f77/random.h"
#include "harness.h"

namespace vorn::bench {
namespace {

constexpr Index block = 100'000;

/// `draw(state, x, info)` fills a block.
template <Real T, class Variate>
Subject ours(const std::string& name, auto draw) {
  return {named<T>("rand" + name), 1, [=] {
            Index twister = 3, seed = 1, lseed = 1, lstate = 633, info;
            Array<Index> state = zeros<Index>(lstate);
            f77::randinitialize<T>(twister, 0, &seed, lseed, state.get(), lstate, info);
            return Job{values(block),
                       [=, x = zeros<Variate>(block)]() mutable { draw(state.get(), x.get(), info); }};
          }};
}

template <Real T, class Distribution>
void against(const std::string& name, auto draw, Distribution distribution, double target) {
  using Variate = typename Distribution::result_type;
  Subject standard{"std::" + named<T>(name), 1, [=] {
                     return Job{values(block), [distribution = distribution, engine = std::mt19937(),
                                                x = zeros<Variate>(block)]() mutable {
                                  std::generate_n(x.get(), block, [&] { return distribution(engine); });
                                }};
                   }};
  compare(ours<T, Variate>(name, draw), standard, target);
}

const RealPrecisions cases([]<Real T> {
  against<T>(
      "uniform", [](auto&&... rest) { f77::randuniform<T>(block, 0, 1, rest...); },
      std::uniform_real_distribution<T>(), 5);
  against<T>(
      "gaussian", [](auto&&... rest) { f77::randgaussian<T>(block, 0, 1, rest...); },
      std::normal_distribution<T>(), 5);
  against<T>(
      "exponential", [](auto&&... rest) { f77::randexponential<T>(block, 1, rest...); },
      std::exponential_distribution<T>(), 5);
  for (auto [name, shape] : {std::pair{"gamma/0.5", T(0.5)}, {"gamma/5", T(5)}})
    against<T>(
        name, [a = shape](auto&&... rest) { f77::randgamma<T>(block, a, 1, rest...); },
        std::gamma_distribution<T>(shape), 2);
  for (int mean : {10, 100})
    against<T>(
        "poisson/" + std::to_string(mean),
        [=](auto&&... rest) { f77::randpoisson<T>(block, T(mean), rest...); },
        std::poisson_distribution<Index>(mean), 2);
});

}  // namespace
}  // namespace vorn::bench
