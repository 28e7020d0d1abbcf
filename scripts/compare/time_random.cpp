// Times random-number routines of two builds turn about in one process: the laws that programs draw a few at
// a time, at 1 to 1,000 variates a call; the samplers that reject candidates and the table, in both
// precisions; and a short draw from a user's generator after many registrations, whose look-up each call
// pays. Prints, for each case, the new build's time over the old one's: the range and the median over the
// rounds.
//
//     g++ -std=c++20 -O2 -Ibench -Iscripts/compare scripts/compare/time_random.cpp -ldl -o time_random
//     taskset -c 3 ./time_random OLD/libvorn.so NEW/libvorn.so 7
//
// The third argument is the number of rounds; each times every case in both builds, the old one first in
// every other round. A fourth, if given, keeps only the cases whose names hold it: "dgamma 1 " and so on.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "timing.h"
#include "two_builds.h"

namespace {

using I = std::int64_t;
using Initialize = void(I, I, const I*, I*, I*, I*, I*);
using Initializer = void(const I*, const I*, const I*, I*, I*, I*, I*);
using Generate = void(const I*, I*, double*, I*);
using InitializeUser = void(Initializer*, Generate*, I, I, const I*, I*, I*, I*, I*);
using Uniform = void(I, double, double, I*, double*, I*);

/// A generator of L words, its L taken from the seed, that delivers halves.
void length_from_seed(const I*, const I*, const I* seed, I*, I* state, I*, I* info) {
  std::fill_n(state, seed[0], 0);
  state[0] = seed[0];
  state[1] = 4242;
  *info = 0;
}

void halves(const I* n, I*, double* x, I* info) {
  std::fill_n(x, *n, 0.5);
  *info = 0;
}

struct Case {
  std::string name;
  /// Makes what a build's calls need, and returns the call.
  std::function<std::function<void()>(const Library&)> prepare;
};

/// `n` variates of a distribution from a STATE of its own of generator `genid`; V is the type of a variate.
template <class R, class V, class... P>
Case sampler_of(I genid, const std::string& stem, I n, P... parameters) {
  std::string name = std::string(1, sizeof(R) == 4 ? 's' : 'd') + stem;
  std::string label = name + " " + std::to_string(n);
  ((label += " " + std::to_string(double(parameters))), ...);
  if (genid != 3) label += " from generator " + std::to_string(genid);
  return {label, [=](const Library& l) {
            auto state = std::make_shared<std::vector<I>>(633);
            auto x = std::make_shared<std::vector<V>>(n);
            I seed = 1, lseed = 1, lstate = 633, info;
            l.find<Initialize>(name.substr(0, 1) + "randinitialize")(genid, genid == 2 ? 1 : 0, &seed, &lseed,
                                                                     state->data(), &lstate, &info);
            auto* call = l.find<void(I, P..., I*, V*, I*)>(name);
            return std::function<void()>([=] {
              I info;
              call(n, parameters..., state->data(), x->data(), &info);
            });
          }};
}

/// The same from the Twister.
template <class R, class V, class... P>
Case sampler(const std::string& stem, I n, P... parameters) {
  return sampler_of<R, V>(3, stem, n, parameters...);
}

/// `n` variates a call with a parameter that takes `values` in turn, the others fixed, as a program that
/// draws from more laws than a thread keeps does; `Varied` is the type of the changing parameter.
template <class R, class V, class Varied, class... P>
Case in_turn(const std::string& stem, I n, std::vector<Varied> values, P... fixed) {
  std::string name = std::string(1, sizeof(R) == 4 ? 's' : 'd') + stem;
  std::string label = name + " " + std::to_string(n);
  ((label += " " + std::to_string(double(fixed))), ...);
  label += " and " + std::to_string(values.size()) + " in turn from " + std::to_string(double(values[0]));
  return {label, [=](const Library& l) {
            auto state = std::make_shared<std::vector<I>>(633);
            auto x = std::make_shared<std::vector<V>>(n);
            auto at = std::make_shared<std::size_t>(0);
            I seed = 1, lseed = 1, lstate = 633, info;
            l.find<Initialize>(name.substr(0, 1) + "randinitialize")(3, 0, &seed, &lseed, state->data(),
                                                                     &lstate, &info);
            auto* call = l.find<void(I, P..., Varied, I*, V*, I*)>(name);
            return std::function<void()>([=] {
              I info;
              call(n, fixed..., values[*at], state->data(), x->data(), &info);
              *at = *at + 1 == values.size() ? 0 : *at + 1;
            });
          }};
}

/// The general discrete sampler, from a Poisson table.
template <class R>
Case table(I n) {
  std::string prefix(1, sizeof(R) == 4 ? 's' : 'd');
  return {prefix + "randgeneraldiscrete " + std::to_string(n) + " from Poisson 40", [=](const Library& l) {
            auto state = std::make_shared<std::vector<I>>(633);
            auto ref = std::make_shared<std::vector<R>>(400);
            auto x = std::make_shared<std::vector<I>>(n);
            I seed = 1, lseed = 1, lstate = 633, lref = 400, info;
            l.find<Initialize>(prefix + "randinitialize")(3, 0, &seed, &lseed, state->data(), &lstate, &info);
            l.find<void(R, R*, I*, I*)>(prefix + "randpoissonreference")(40, ref->data(), &lref, &info);
            auto* call = l.find<void(I, const R*, I*, I*, I*)>(prefix + "randgeneraldiscrete");
            return std::function<void()>([=] {
              I info;
              call(n, ref->data(), state->data(), x->data(), &info);
            });
          }};
}

/// Three uniforms from the user's generator registered first or last of `count` registrations.
Case registered(I count, bool last) {
  std::string label = std::string("duniform 3 from the ") + (last ? "last" : "first") + " of " +
                      std::to_string(count) + " registrations";
  return {label, [=](const Library& l) {
            auto initialize = l.find<InitializeUser>("drandinitializeuser");
            auto state = std::make_shared<std::vector<I>>();
            // A registration that a build holds already adds nothing.
            for (I length = 2; length < count + 2; ++length) {
              std::vector<I> words(length + 3);
              I lseed = 1, lstate = length + 3, info;
              initialize(length_from_seed, halves, 99, 0, &length, &lseed, words.data(), &lstate, &info);
              if (length == (last ? count + 1 : 2)) *state = words;
            }
            auto* uniform = l.find<Uniform>("dranduniform");
            return std::function<void()>([=] {
              double x[3];
              I info;
              uniform(3, 0, 1, state->data(), x, &info);
            });
          }};
}

/// Cases in stages: each stage is prepared in both builds just before it is timed, so that the look-ups see
/// only the registrations made so far.
std::vector<std::vector<Case>> stages() {
  std::vector<Case> samplers;
  for (I n : {1, 1000}) {
    samplers.push_back(sampler<double, double>("randgamma", n, 0.5, 1.0));
    samplers.push_back(sampler<double, double>("randgamma", n, 3.0, 1.0));
    samplers.push_back(sampler<float, float>("randgamma", n, 3.0f, 1.0f));
    samplers.push_back(sampler<double, double>("randbeta", n, 2.0, 3.0));
    samplers.push_back(sampler<double, double>("randbeta", n, 0.3, 0.4));
    samplers.push_back(sampler<float, float>("randbeta", n, 0.5f, 3.0f));
    samplers.push_back(sampler<double, double>("randcauchy", n, 0.0, 1.0));
    samplers.push_back(sampler<float, float>("randcauchy", n, 0.0f, 1.0f));
    samplers.push_back(sampler<double, double>("randvonmises", n, 2.0));
    samplers.push_back(sampler<float, float>("randvonmises", n, 2.0f));
    samplers.push_back(table<double>(n));
    samplers.push_back(table<float>(n));
    samplers.push_back(sampler<double, double>("randuniform", n, -1.0, 2.0));
    samplers.push_back(sampler<float, float>("randuniform", n, -1.0f, 2.0f));
    samplers.push_back(sampler<double, double>("randuniform", n, 0.0, 1.0));
    samplers.push_back(sampler<double, double>("randtriangular", n, 0.0, 0.3, 1.0));
    samplers.push_back(sampler<float, float>("randtriangular", n, 0.0f, 0.3f, 1.0f));
    samplers.push_back(sampler<double, double>("randweibull", n, 2.0, 1.0));
    samplers.push_back(sampler<double, double>("randf", n, I{5}, I{2}));
    samplers.push_back(sampler<float, float>("randstudentst", n, I{2}));
  }
  // The laws that programs draw a few at a time.
  std::vector<Case> few;
  for (I n : {1, 4, 16, 64, 1000}) {
    few.push_back(sampler<double, double>("randuniform", n, 0.0, 1.0));
    few.push_back(sampler<double, double>("randgaussian", n, 0.0, 1.0));
    few.push_back(sampler<double, double>("randexponential", n, 1.0));
    few.push_back(sampler<double, double>("randgamma", n, 2.5, 1.0));
    few.push_back(sampler<double, I>("randpoisson", n, 10.0));
    few.push_back(sampler<double, I>("randpoisson", n, 1e6));
    few.push_back(sampler<double, I>("randbinomial", n, I{100}, 0.3));
    few.push_back(sampler<double, I>("randbinomial", n, I{100'000'000}, 0.3));
  }
  // A parameter among sixteen in turn, as the bench's pattern takes them.
  const std::vector<double> probabilities = {0.3,  0.31, 0.29, 0.32, 0.28, 0.33, 0.27, 0.34,
                                             0.26, 0.35, 0.25, 0.36, 0.24, 0.37, 0.23, 0.38},
                            lambdas = {10, 11.5, 10.5, 11, 12, 12.5, 9.5,  9,
                                       13, 8.5,  13.5, 8,  14, 7.5,  14.5, 7},
                            high_probabilities = {0.95,  0.951, 0.952, 0.953, 0.954, 0.955, 0.956, 0.957,
                                                  0.958, 0.959, 0.96,  0.961, 0.962, 0.963, 0.964, 0.965},
                            scales = {1,    1.5, 0.5, 2,   0.75, 1.25, 3,   0.25,
                                      1.75, 2.5, 0.8, 1.1, 0.9,  4,    0.6, 1.2};
  for (I n : {1, 4}) {
    few.push_back(in_turn<double, I>("randbinomial", n, probabilities, I{100}));
    few.push_back(in_turn<double, I>("randbinomial", n, high_probabilities, I{60}));
    few.push_back(in_turn<double, I>("randpoisson", n, lambdas));
    few.push_back(in_turn<double, double>("randexponential", n, scales));
  }
  // The discrete uniform over ranges wider than one uniform is scaled for, and over one that is not.
  std::vector<Case> ranges;
  for (I n : {1, 10'000}) {
    ranges.push_back(sampler<double, I>("randdiscreteuniform", n, I{-5}, I{70'000}));
    ranges.push_back(sampler<double, I>("randdiscreteuniform", n, I{0}, I{1'000'000'000}));
    ranges.push_back(sampler<double, I>("randdiscreteuniform", n, I{1}, I{1} << 40));
    ranges.push_back(sampler<double, I>("randdiscreteuniform", n, I{0}, I{1} << 62));
    ranges.push_back(sampler<double, I>("randdiscreteuniform", n, I{0}, (I{1} << 32) - 1));
    ranges.push_back(sampler<float, I>("randdiscreteuniform", n, I{-5}, I{70'000}));
    ranges.push_back(sampler<float, I>("randdiscreteuniform", n, I{0}, I{1'000'000'000}));
    ranges.push_back(sampler<double, I>("randdiscreteuniform", n, I{1}, I{6}));
    // The other generators; the congruential one's numbers cost least.
    for (I genid : {1, 2, 4})
      for (I top : {I{1'000'000'000}, (I{1} << 32) - 1}) {
        ranges.push_back(sampler_of<double, I>(genid, "randdiscreteuniform", n, I{0}, top));
        ranges.push_back(sampler_of<float, I>(genid, "randdiscreteuniform", n, I{0}, top));
      }
  }
  ranges.push_back(sampler<float, I>("randdiscreteuniform", 10'000, I{0}, (I{1} << 32) - 1));
  for (I n : {1, 4}) {
    ranges.push_back(sampler_of<double, I>(1, "randdiscreteuniform", n, I{1}, I{6}));
    ranges.push_back(sampler_of<float, I>(1, "randdiscreteuniform", n, I{1}, I{6}));
  }
  // The generators' own numbers.
  for (I genid : {1, 2, 4})
    for (I n : {2, 1000}) {
      samplers.push_back(sampler_of<double, double>(genid, "randuniform", n, 0.0, 1.0));
      samplers.push_back(sampler_of<float, float>(genid, "randuniform", n, 0.0f, 1.0f));
    }
  samplers.push_back(sampler_of<float, float>(1, "randbeta", 1, 2.0f, 3.0f));
  samplers.push_back(sampler_of<double, double>(1, "randbeta", 1, 2.0, 3.0));
  // Random ranges from 2^17 to 2^62, in turn.
  std::mt19937_64 engine(7);
  std::vector<I> tops(16);
  for (I& top : tops) top = I(std::exp2(std::uniform_real_distribution<double>(17, 62)(engine)));
  for (I n : {1, 16, 1000}) ranges.push_back(in_turn<double, I>("randdiscreteuniform", n, tops, I{0}));
  std::vector<std::vector<Case>> all = {few, samplers, ranges};
  for (I count : {1, 300, 3000}) all.push_back({registered(count, false), registered(count, true)});
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "ROUNDS");
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A loaded machine rarely gives a core of its own for long: take what there is, and compare turn about.
  const Sampling sampling{.fewest = 3, .least = 0.1, .most = 0.5, .give_up = 1};
  std::string wanted = argc > 4 ? argv[4] : "";
  for (std::vector<Case> stage : stages()) {
    std::erase_if(stage, [&](const Case& c) { return (c.name + " ").find(wanted) == std::string::npos; });
    std::vector<std::function<void()>> calls[2];
    for (int b = 0; b < 2; ++b)
      for (const Case& c : stage) calls[b].push_back(c.prepare(builds[b]));
    std::vector<std::vector<double>> ratios(stage.size());
    std::vector<double> old_seconds(stage.size(), INFINITY);
    for (int round = 0; round < rounds; ++round)
      for (std::size_t i = 0; i < stage.size(); ++i) {
        double seconds[2];
        for (int turn = 0; turn < 2; ++turn) {
          int b = round % 2 == 0 ? turn : 1 - turn;
          seconds[b] = sample(
                           [&](long runs) {
                             return seconds_of([&] {
                               for (long r = 0; r < runs; ++r) calls[b][i]();
                             });
                           },
                           sampling)
                           .seconds();
        }
        ratios[i].push_back(seconds[1] / seconds[0]);
        old_seconds[i] = std::min(old_seconds[i], seconds[0]);
      }
    for (std::size_t i = 0; i < stage.size(); ++i) {
      std::vector<double>& r = ratios[i];
      std::sort(r.begin(), r.end());
      std::printf("%-52s old %9.1f ns   new/old %.3f to %.3f, median %.3f\n", stage[i].name.c_str(),
                  old_seconds[i] * 1e9, r.front(), r.back(), r[r.size() / 2]);
    }
  }
}
