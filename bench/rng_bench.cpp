// Blocks of variates from the Mersenne Twister, against <random> on std::mt19937; the set-ups of the laws
// that walk, one variate a call with parameters new at each; and a few variates a call as programs draw
// them, against GSL's Twister (gsl_rng_mt19937 with the gsl_ran_* samplers) called as a black box: at N = 1,
// 4, 16, 64 and 1,000 variates a call, from two STATEs in turn, and with a parameter that changes at every
// call, between two values or among sixteen.

#include <bit>
#include <limits>

#include "f77/random.h"
#include "harness.h"

#if VORN_BENCH_GSL
#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#endif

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

/// One variate a call, with parameters new at each of 16 calls in turn, so that every call pays its law's
/// set-up: the hypergeometric of a sample of S with as many marked in the largest population, beside the
/// binomial of S trials with the chance of a marked item, and the Poisson of the mean that the two share.
Subject set_ups(const std::string& law, Index size, auto draw) {
  return {"drand" + law + "/set_up/2^" + std::to_string(std::bit_width(std::uint64_t(size)) - 1), 1, [=] {
            Index twister = 3, seed = 1, lseed = 1, lstate = 633, info;
            Array<Index> state = zeros<Index>(lstate);
            f77::randinitialize<double>(twister, 0, &seed, lseed, state.get(), lstate, info);
            constexpr Index calls_a_run = 1600;
            return Job{calls(calls_a_run), [=]() mutable {
                         Index x;
                         for (Index call = 0; call < calls_a_run; ++call)
                           draw(size, call % 16, state.get(), &x, info);
                       }};
          }};
}

const Cases set_up_times([] {
  constexpr Index population = std::numeric_limits<Index>::max();
  for (int power : {10, 18, 26, 30, 34, 38, 42, 50, 58, 62}) {
    Index size = Index{1} << power;
    Subject hypergeometric =
        set_ups("hypergeometric", size, [](Index s, Index j, Index* state, Index* x, Index& info) {
          f77::randhypergeometric<double>(1, population, s + j, s, state, x, info);
        });
    auto binomial = set_ups("binomial", size, [](Index s, Index j, Index* state, Index* x, Index& info) {
      f77::randbinomial(1, s + j, double(s) / double(population), state, x, info);
    });
    auto poisson = set_ups("poisson", size, [](Index s, Index j, Index* state, Index* x, Index& info) {
      f77::randpoisson(1, double(s) * double(s + j) / double(population), state, x, info);
    });
    compare(hypergeometric, binomial, no_target);
    compare(hypergeometric, poisson, no_target);
  }
});

#if VORN_BENCH_GSL
// Where GSL is not installed, these cases are left out.

/// How many variates a timed run draws, whatever the size of its calls.
constexpr Index variates_a_run = 100'000;

/// Each law's parameter, another that a program may take in turn with it, and more, for a program whose
/// parameter is new at nearly every call: more than a thread keeps the set-ups of.
constexpr double lambdas[] = {10, 11.5, 10.5, 11, 12, 12.5, 9.5, 9, 13, 8.5, 13.5, 8, 14, 7.5, 14.5, 7},
                 shapes[] = {2.5, 2.75, 2.25, 3, 2, 3.25, 1.75, 3.5, 1.5, 3.75, 4, 4.25, 4.5, 4.75, 5, 5.25},
                 probabilities[] = {0.3,  0.31, 0.29, 0.32, 0.28, 0.33, 0.27, 0.34,
                                    0.26, 0.35, 0.25, 0.36, 0.24, 0.37, 0.23, 0.38},
                 means[] = {1, 1.5, 0.5, 2, 0.75, 1.25, 3, 0.25, 1.75, 2.5, 0.8, 1.1, 0.9, 4, 0.6, 1.2};
constexpr Index trials = 100;

/// A law, as each library draws it for one of two parameters: ours n variates from a STATE into the real or
/// the integer array, GSL's one.
struct Law {
  std::string name;
  std::function<void(Index n, Index* state, double* x, Index* k, Index kind)> ours;
  std::function<double(gsl_rng* rng, Index kind)> theirs;
};

std::vector<Law> laws() {
  Index info = 0;
  auto real = [](auto call) {
    return [=](Index n, Index* state, double* x, Index*, Index kind) mutable { call(n, state, x, kind); };
  };
  auto integer = [](auto call) {
    return [=](Index n, Index* state, double*, Index* k, Index kind) mutable { call(n, state, k, kind); };
  };
  return {
      {"uniform", real([info](Index n, Index* s, double* x, Index) mutable {
         f77::randuniform(n, 0.0, 1.0, s, x, info);
       }),
       [](gsl_rng* r, Index) { return gsl_rng_uniform(r); }},
      {"gaussian", real([info](Index n, Index* s, double* x, Index) mutable {
         f77::randgaussian(n, 0.0, 1.0, s, x, info);
       }),
       [](gsl_rng* r, Index) { return gsl_ran_gaussian(r, 1); }},
      {"exponential", real([info](Index n, Index* s, double* x, Index kind) mutable {
         f77::randexponential(n, means[kind], s, x, info);
       }),
       [](gsl_rng* r, Index kind) { return gsl_ran_exponential(r, means[kind]); }},
      {"gamma", real([info](Index n, Index* s, double* x, Index kind) mutable {
         f77::randgamma(n, shapes[kind], 1.0, s, x, info);
       }),
       [](gsl_rng* r, Index kind) { return gsl_ran_gamma(r, shapes[kind], 1); }},
      {"poisson", integer([info](Index n, Index* s, Index* k, Index kind) mutable {
         f77::randpoisson(n, lambdas[kind], s, k, info);
       }),
       [](gsl_rng* r, Index kind) { return double(gsl_ran_poisson(r, lambdas[kind])); }},
      {"binomial", integer([info](Index n, Index* s, Index* k, Index kind) mutable {
         f77::randbinomial(n, trials, probabilities[kind], s, k, info);
       }),
       [](gsl_rng* r, Index kind) { return double(gsl_ran_binomial(r, probabilities[kind], trials)); }},
  };
}

/// How a program calls: with one STATE or two in turn, and with one parameter or two in turn.
struct Pattern {
  const char* name;
  Index states, kinds;
};

constexpr Pattern one_state{"", 1, 1}, two_states{"/two_states", 2, 1}, changing{"/changing", 1, 2},
    new_each_call{"/sixteen_in_turn", 1, std::size(lambdas)};

constexpr Index twister_length = 633;

Subject ours(const Law& law, Index n, Pattern pattern) {
  return {"drand" + law.name + pattern.name + "/" + std::to_string(n), 1, [=] {
            Array<Index> states = zeros<Index>(pattern.states * twister_length);
            for (Index i = 0; i < pattern.states; ++i) {
              Index seed = 1 + i, lseed = 1, lstate = twister_length, info;
              f77::randinitialize<double>(3, 0, &seed, lseed, &states[i * twister_length], lstate, info);
            }
            Array<double> x = zeros<double>(n);
            Array<Index> k = zeros<Index>(n);
            Index calls = variates_a_run / n;
            return Job{values(double(calls * n)), [=] {
                         for (Index call = 0; call < calls; ++call)
                           law.ours(n, &states[call % pattern.states * twister_length], x.get(), k.get(),
                                    call % pattern.kinds);
                       }};
          }};
}

Subject gsl(const Law& law, Index n, Pattern pattern) {
  return {"gsl_" + law.name + pattern.name + "/" + std::to_string(n), 1, [=] {
            std::vector<std::shared_ptr<gsl_rng>> rngs;
            for (Index i = 0; i < pattern.states; ++i) {
              rngs.emplace_back(gsl_rng_alloc(gsl_rng_mt19937), gsl_rng_free);
              gsl_rng_set(rngs.back().get(), 1 + i);
            }
            Array<double> x = zeros<double>(n);
            Index calls = variates_a_run / n;
            return Job{values(double(calls * n)), [=] {
                         for (Index call = 0; call < calls; ++call) {
                           gsl_rng* rng = rngs[call % pattern.states].get();
                           Index kind = call % pattern.kinds;
                           for (Index i = 0; i < n; ++i) x[i] = law.theirs(rng, kind);
                         }
                       }};
          }};
}

/// A call of one variate within 1.25 of GSL's time, of four or more at or ahead of it.
std::optional<double> target(Index n) { return n == 1 ? 0.8 : 1.0; }

const Cases few_at_a_time([] {
  for (const Law& law : laws()) {
    for (Index n : {1, 4, 16, 64, 1000}) compare(ours(law, n, one_state), gsl(law, n, one_state), target(n));
    for (Pattern pattern : {two_states, changing, new_each_call})
      for (Index n : {1, 4}) compare(ours(law, n, pattern), gsl(law, n, pattern), target(n));
  }
});

#endif

}  // namespace
}  // namespace vorn::bench
