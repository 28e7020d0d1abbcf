// Compares the discrete laws that walk a window, as programs call them, in two builds bit for bit: runs of
// calls of several sizes that repeat a law's parameters, take two, three or more than a thread keeps in turn,
// and switch between two STATEs, in both precisions, for parameters whose walks start at the bottom, the
// middle and the top, and with parameters new at every call, among them Ps near 1, whose walks start at the
// top.
//
//     g++ -std=c++20 -O2 -Ibench -Iscripts/compare scripts/compare/compare_walks.cpp -ldl -o compare_walks
//     ./compare_walks OLD/libvorn.so NEW/libvorn.so
//
// Prints the number of variates compared and of those that differ; exits with 1 if any do.
#include <cmath>
#include <cstdint>
#include <functional>

#include "two_builds.h"

namespace {

using I = std::int64_t;

/// How many calls of a law each build makes.
constexpr int calls_a_build = 600;

/// One call of a law: n variates from `state` into x, with the parameters of set `which`.
using Call = std::function<void(const Library&, I n, I* state, I* x, I which)>;

template <class R>
struct Laws {
  static constexpr const char* letter = sizeof(R) == 4 ? "s" : "d";

  static std::string named(const char* stem) { return std::string(letter) + stem; }

  static std::vector<std::pair<std::string, Call>> all() {
    using Poisson = void(I, R, I*, I*, I*);
    using Binomial = void(I, I, R, I*, I*, I*);
    using Hypergeometric = void(I, I, I, I, I*, I*, I*);
    using NegativeBinomial = void(I, I, R, I*, I*, I*);
    I info = 0;
    auto poisson = [=](std::vector<R> lambdas) -> Call {
      return [=](const Library& l, I n, I* s, I* x, I w) mutable {
        l.find<Poisson>(named("randpoisson"))(n, lambdas[w % lambdas.size()], s, x, &info);
      };
    };
    auto binomial = [=](std::vector<std::pair<I, R>> sets) -> Call {
      return [=](const Library& l, I n, I* s, I* x, I w) mutable {
        auto [trials, p] = sets[w % sets.size()];
        l.find<Binomial>(named("randbinomial"))(n, trials, p, s, x, &info);
      };
    };
    auto negative = [=](std::vector<std::pair<I, R>> sets) -> Call {
      return [=](const Library& l, I n, I* s, I* x, I w) mutable {
        auto [m, p] = sets[w % sets.size()];
        l.find<NegativeBinomial>(named("randnegativebinomial"))(n, m, p, s, x, &info);
      };
    };
    auto urn = [=](std::vector<std::array<I, 3>> sets) -> Call {
      return [=](const Library& l, I n, I* s, I* x, I w) mutable {
        auto [npop, nsample, nmarked] = sets[w % sets.size()];
        l.find<Hypergeometric>(named("randhypergeometric"))(n, npop, nsample, nmarked, s, x, &info);
      };
    };
    constexpr I huge = std::numeric_limits<I>::max();
    // Parameters new at every call, one for each of the 600 calls of a build: a first block of each.
    std::vector<R> lambdas;
    std::vector<std::pair<I, R>> trials, near_one;
    std::uint64_t word = 12345;
    auto next = [&] {
      return double((word = word * 6364136223846793005u + 1442695040888963407u) >> 11) * 0x1p-53;
    };
    for (int i = 0; i < calls_a_build; ++i) {
      lambdas.push_back(R(std::pow(10.0, 7 * next() - 1)));
      trials.push_back({I(std::pow(10.0, 7 * next())), R(next())});
      near_one.push_back({I(std::pow(10.0, 1 + 3 * next())), R(1 - std::pow(10.0, -1 - 3 * next()))});
    }
    auto in_turn = [](auto sets, auto law) -> Call {
      return [=, count = I{0}](const Library& l, I n, I* s, I* x, I) mutable {
        law(l, n, s, x, sets[count++ % calls_a_build]);
      };
    };
    return {{"poisson, a λ from 0.1 to 10^6 new at each call",
             in_turn(lambdas,
                     [=](const Library& l, I n, I* s, I* x, R lambda) mutable {
                       l.find<Poisson>(named("randpoisson"))(n, lambda, s, x, &info);
                     })},
            {"binomial, up to 10^7 trials and a P new at each call",
             in_turn(trials,
                     [=](const Library& l, I n, I* s, I* x, std::pair<I, R> set) mutable {
                       l.find<Binomial>(named("randbinomial"))(n, set.first, set.second, s, x, &info);
                     })},
            {"binomial, 10 to 10^4 trials and a P near 1 new at each call",
             in_turn(near_one,
                     [=](const Library& l, I n, I* s, I* x, std::pair<I, R> set) mutable {
                       l.find<Binomial>(named("randbinomial"))(n, set.first, set.second, s, x, &info);
                     })},
            {"poisson 10", poisson({10})},
            {"poisson 10, 11.5", poisson({10, 11.5})},
            {"poisson 100, 1000, 10^5", poisson({100, 1000, 1e5})},
            {"poisson 10^6", poisson({1e6})},
            {"poisson 1.04·10^6, 1.048·10^6", poisson({1.04e6, 1.048e6})},
            {"poisson 10 to 15, six in turn", poisson({10, 11, 12, 13, 14, 15})},
            {"binomial 100 0.3", binomial({{100, 0.3}})},
            {"binomial 100 0.3 to 0.35, six in turn",
             binomial({{100, 0.3}, {100, 0.31}, {100, 0.32}, {100, 0.33}, {100, 0.34}, {100, 0.35}})},
            {"binomial 100 0.3, 0.31", binomial({{100, 0.3}, {100, 0.31}})},
            {"binomial 10^5 0.3", binomial({{100000, 0.3}})},
            {"binomial 60 0.95, 10^4 0.999", binomial({{60, 0.95}, {10000, 0.999}})},
            {"binomial 10^6 0.7", binomial({{1000000, 0.7}})},
            {"binomial 4·10^6 0.3, 4.4·10^6 0.35", binomial({{4000000, 0.3}, {4400000, 0.35}})},
            {"negative binomial 3 0.5, 200 0.5", negative({{3, 0.5}, {200, 0.5}})},
            {"negative binomial 1000 0.9", negative({{1000, 0.9}})},
            {"hypergeometric 1000 900 50, 500 250 250", urn({{1000, 900, 50}, {500, 250, 250}})},
            {"hypergeometric 10^7 10^6 3·10^6", urn({{10000000, 1000000, 3000000}})},
            // Walks from the ends of the largest population, whose chance there is a product of up to 64
            // factors: those of more take a closed form, whose last bits may differ.
            {"hypergeometric 2^63 - 1, 64 and 2^58, 40 and 2^60 from the bottom",
             urn({{huge, 64, I{1} << 58}, {huge, huge - 40, huge - (I{1} << 60)}})},
            {"hypergeometric 2^63 - 1, 64 and all but 2^58 from the top",
             urn({{huge, 64, huge - (I{1} << 58)}, {huge, huge - 64, I{1} << 58}})}};
  }
};

/// Variates compared, and of those that differ.
struct Counts {
  I compared = 0, differ = 0;
};

template <class R>
void compare(const Library (&builds)[2], Counts& tally) {
  using Initialize = void(I, I, const I*, I*, I*, I*, I*);
  const I sizes[] = {1, 1, 2, 3, 1, 5, 17, 1, 128, 4, 300, 1, 2, 129, 1};
  for (const auto& [name, call] : Laws<R>::all()) {
    std::vector<I> drawn[2];
    for (int b = 0; b < 2; ++b) {
      constexpr I length = 633;
      std::vector<I> states(2 * length);
      for (I i = 0; i < 2; ++i) {
        I seed = 5 + i, lseed = 1, lstate = length, info;
        builds[b].find<Initialize>(Laws<R>::named("randinitialize"))(3, 0, &seed, &lseed, &states[i * length],
                                                                     &lstate, &info);
      }
      static_assert(40 * std::size(sizes) == calls_a_build);
      for (I round = 0; round < 40; ++round)
        for (std::size_t c = 0; c < std::size(sizes); ++c) {
          I n = sizes[c];
          std::vector<I> x(n);
          call(builds[b], n, &states[(round % 2) * length], x.data(), I(c) / 2 + round);
          drawn[b].insert(drawn[b].end(), x.begin(), x.end());
        }
    }
    I differ = 0;
    for (std::size_t i = 0; i < drawn[0].size(); ++i) differ += drawn[0][i] != drawn[1][i];
    if (differ > 0)
      std::printf("differ: %s%s: %lld of %zu\n", Laws<R>::letter, name.c_str(), (long long)differ,
                  drawn[0].size());
    tally.compared += I(drawn[0].size());
    tally.differ += differ;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "");
  Counts tally;
  compare<float>(builds, tally);
  compare<double>(builds, tally);
  std::printf("%lld variates compared, %lld differ\n", (long long)tally.compared, (long long)tally.differ);
  return tally.differ > 0;
}
