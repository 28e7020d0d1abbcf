// The windows, ties and tables of the discrete distributions.

#include <thread>

#include "rng/discrete/hypergeometric.h"
#include "streams.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Discrete, Reals);

/// The uniforms from which a range of 2^64 integers draws these, all bits 0 or all 1, 16 bits from each.
template <Real T>
std::vector<T> words_of_uniforms(std::initializer_list<T> all) {
  std::vector<T> u;
  for (T value : all) u.insert(u.end(), 4, value);
  return u;
}

TYPED_TEST(Discrete, EndsAndTiesFallWhereTheyBelong) {
  using T = TypeParam;
  constexpr Index lowest = std::numeric_limits<Index>::min(), highest = std::numeric_limits<Index>::max();
  struct {
    Sampler<Index> sampler;
    std::vector<T> u;
    Words x;
  } cases[] = {
      {VORN_SAMPLER(randbinomial, 2, 0.5), {0.75, 0, 0.25, 1, 0.25}, {2, 0, 1, 2, 1}},
      {VORN_SAMPLER(randbinomial, 2, 0.75), {0.4375, 0.0625, 0, 1}, {2, 1, 0, 2}},
      {VORN_SAMPLER(randbinomial, 1000, 0.5), {1, 0.5}, {621, 500}},
      {VORN_SAMPLER(randhypergeometric, 1000, 900, 50), {0, 1}, {22, 50}},
      {VORN_SAMPLER(randhypergeometric, 500, 250, 250), {1}, {173}},
      {VORN_SAMPLER(randpoisson, 10), {0, 0.5}, {0, 10}},
      {VORN_SAMPLER(randpoisson, 100), {1}, {180}},
      {VORN_SAMPLER(randnegativebinomial, 200, 0.5), {1}, {371}},
      {VORN_SAMPLER(randnegativebinomial, 0, 0.5), {0, 1}, {0, 0}},
      {VORN_SAMPLER(randgeometric, 0.5), {0.9, 0.5, 0.25, 0.1, 1}, {0, 1, 2, 3, 0}},
      {VORN_SAMPLER(randdiscreteuniform, 1, 6), {0, 0.5, 1}, {1, 3, 6}},
      {VORN_SAMPLER(randdiscreteuniform, lowest, highest), words_of_uniforms<T>({0, 1}), {lowest, highest}},
      // A table passes over a uniform of 1, and needs no guide entries.
      {through_table<T>(VORN_SET_UP(randbinomial, 2, 0.5)), {0.25, 1, 0, 0.75}, {1, 0, 2}},
      {through_table<T>(VORN_SET_UP(randbinomial, 7, 1)), {0, 0.99}, {7, 7}},
      {through_table<T>(VORN_SET_UP(randhypergeometric, 10, 4, 10)), {0.5}, {4}},
      {through_table<T>(VORN_SET_UP(randbinomial, 10'000'000, 1)), {0.5}, {10'000'000}},
      {through_table<T>(VORN_SET_UP(randpoisson, 0)), {0.5}, {0}},
      {through_table<T>(VORN_SET_UP(randnegativebinomial, 3, 0)), {0.5}, {0}},
      {through_table<T>(VORN_SET_UP(randgeometric, 1)), {0.5}, {0}},
      // A user's generator that writes below 0 gets what 0 gets, however far the guide table would be left.
      {through_table<T>(VORN_SET_UP(randpoisson, 10)), {-1e6, -1, -0x1p-30, 0.5}, {0, 0, 0, 10}},
      {through_table<T>(VORN_SET_UP(randbinomial, 1000, 0.5)), {-1e6, -1, 0}, {386, 386, 386}},
  };
  for (const auto& c : cases)
    EXPECT_EQ((scripted<T, Index>(c.sampler, std::ssize(c.x), c.u)), c.x) << "case " << &c - cases;
}

// A uniform that meets one of the walk's sums, or lies next to one, goes where the walk itself puts it,
// though the first block of a law is placed by probabilities of other roundings. The sums are binomial(100,
// 1/4)'s from 0, each probability the last times p/q, times n - k, over k + 1, up to the window's top at 64;
// each uniform is a call of its own.
TYPED_TEST(Discrete, UniformsOnTheWalksSumsFallWhereTheWalkPutsThem) {
  using T = TypeParam;
  constexpr Index trials = 100;
  constexpr double p = 0.25, odds = p / (1 - p);
  std::vector<double> sums;
  double probability = std::pow(1 - p, double(trials)), sum = probability;
  for (Index k = 0; k < 64; ++k) {
    sums.push_back(sum);
    probability = probability * odds * double(trials - k) / double(k + 1);
    sum += probability;
  }
  for (double threshold : std::span(sums).first(50))
    for (T u : {T(threshold), std::nextafter(T(threshold), T(0)), std::nextafter(T(threshold), T(1))}) {
      Index walked = std::ranges::upper_bound(sums, double(u)) - sums.begin();
      EXPECT_EQ((scripted<T, Index>(VORN_SAMPLER(randbinomial, trials, p), 1, {u})), Words{walked})
          << "u = " << u;
    }
}

// So too for laws whose walks start at the bottom, in the middle or at the top of their windows, on both
// sides of the start, with windows that end below the table of reciprocals and beyond it. A call of one block
// and one more variate places its first block apart from the walk and its second on the walk; each uniform
// that passes from one value to the next there, found by bisection, and the one below it, fill both blocks.
TYPED_TEST(Discrete, FirstBlocksPlaceUniformsAsTheWalkDoes) {
  using T = TypeParam;
  struct {
    Sampler<Index> sampler;
    Index from, to;
  } cases[] = {{VORN_SAMPLER(randpoisson, 10), 0, 30},
               {VORN_SAMPLER(randpoisson, 100), 60, 140},
               {VORN_SAMPLER(randbinomial, 400, 0.3), 80, 160},
               {VORN_SAMPLER(randbinomial, 300, 0.6), 150, 215},
               {VORN_SAMPLER(randpoisson, 3000), 2960, 3040},
               {VORN_SAMPLER(randbinomial, 20'000, 0.3), 5960, 6040},
               {VORN_SAMPLER(randbinomial, 60, 0.95), 40, 60},
               {VORN_SAMPLER(randbinomial, 10'000, 0.999), 9950, 10'000}};
  constexpr Index block = 128;
  auto placed = [](const Sampler<Index>& law, T u) {
    Words x = scripted<T, Index>(law, block + 1, std::vector<T>(block + 1, u));
    return std::pair{x[0], x[block]};
  };
  for (const auto& c : cases)
    for (Index k = c.from; k < c.to; ++k) {
      T below = 0, above = 1;
      while (std::nextafter(below, T(1)) < above) {
        T middle = below + (above - below) / 2;
        (placed(c.sampler, middle).second > k ? above : below) = middle;
      }
      for (T u : {below, above}) {
        auto [apart, walked] = placed(c.sampler, u);
        EXPECT_EQ(apart, walked) << "case " << &c - cases << ", u = " << u;
      }
    }
}

// A thread keeps the walks of the last four laws that it drew from, and the next call of such a law retraces
// its steps by search: from the same STATE it gives what a walk built afresh on a new thread gives, in calls
// of one block and of several, while three other laws keep rooms beside it and once four have taken them all.
TYPED_TEST(Discrete, KeptWalksRetraceTheirSteps) {
  using T = TypeParam;
  const Sampler<Index> laws[] = {VORN_SAMPLER(randbinomial, 100, 0.3),
                                 VORN_SAMPLER(randbinomial, 100'000, 0.4),
                                 VORN_SAMPLER(randbinomial, 60, 0.95),
                                 VORN_SAMPLER(randpoisson, 10),
                                 VORN_SAMPLER(randpoisson, 3000),
                                 VORN_SAMPLER(randnegativebinomial, 200, 0.5),
                                 VORN_SAMPLER(randhypergeometric, 1000, 900, 50)};
  const Sampler<Index> others[] = {VORN_SAMPLER(randpoisson, 1), VORN_SAMPLER(randbinomial, 100, 0.31),
                                   VORN_SAMPLER(randpoisson, 3000.5), VORN_SAMPLER(randbinomial, 60, 0.9)};
  for (const auto& law : laws)
    for (Index n : {1, 5, 300}) {
      Words state = initialized<T>(twister, {Index(&law - laws) + 1}), spent = state;
      Words fresh, advanced = state;
      std::thread([&] { fresh = drawn(law, n, advanced); }).join();
      for (Index in_between : {3, 4}) {
        Words copy = state;
        drawn(law, 1, spent);
        for (const auto& other : std::span(others, in_between)) drawn(other, 1, spent);
        EXPECT_EQ(drawn(law, n, copy), fresh) << "law " << &law - laws << ", " << n << ", " << in_between;
        EXPECT_EQ(copy, advanced);
      }
    }
}

// A start probability that is out by n·eps would move these quantiles by thousands, or to the window's end.
// The laws walk only up to a deviation of 1024.
TEST(HugeCounts, KeepTheirQuantiles) {
  using T = double;
  constexpr Index huge = 1'000'000'000'000;
  constexpr double four_sigma = 0.9999683287581669;
  struct {
    Sampler<Index> sampler;
    double mean, variance;
  } cases[] = {{VORN_SAMPLER(randbinomial, huge, 1e-6), 1e-6 * huge, 0.999999e-6 * huge},
               {VORN_SAMPLER(randpoisson, 1'000'000.3), 1'000'000.3, 1'000'000.3},
               {VORN_SAMPLER(randnegativebinomial, huge, 1e-6), huge * 1e-6 / (1 - 1e-6),
                huge * 1e-6 / ((1 - 1e-6) * (1 - 1e-6))},
               {VORN_SAMPLER(randhypergeometric, 3 * huge + 1, huge, 4'500'000), 1.5e6, 1e6}};
  for (const auto& c : cases)
    EXPECT_NEAR(double(scripted<T, Index>(c.sampler, 1, {four_sigma})[0]), c.mean + 4 * std::sqrt(c.variance),
                20);

  // So too at the bottom of the window, where these have the probability 1/e.
  std::vector<T> around{std::exp(-1) - 1e-9, std::exp(-1) + 1e-9};
  EXPECT_EQ((scripted<T, Index>(VORN_SAMPLER(randbinomial, huge, 1e-12), 2, around)), (Words{0, 1}));
  EXPECT_EQ((scripted<T, Index>(VORN_SAMPLER(randnegativebinomial, huge, 1e-12), 2, around)), (Words{0, 1}));
}

// The window reaches down to 0, whose probability is 1e-326. The median is that of a gamma, over q, to four
// of its standard errors.
TEST(HugeCounts, NeedNoProbabilityThatUnderflows) {
  using T = double;
  constexpr double q = 4e-7;
  Words state = initialized<T>(twister, {3});
  const Sampler<Index> law = VORN_SAMPLER(randnegativebinomial, 51, 1 - q);
  Words x = drawn(law, 20'000, state);
  std::ranges::nth_element(x, x.begin() + 10'000);
  EXPECT_NEAR(double(x[10'000]) * q, 51 - 1.0 / 3, 0.25);
}

TYPED_TEST(Discrete, TablesHaveTheirLayoutAndLength) {
  using T = TypeParam;
  struct {
    std::string stem;
    std::function<void(T*, Index&, Index&)> set_up;
    Index position_of_lref, shortest;
    std::vector<T> head;  ///< in the advised length, which is element 1
  } cases[] = {
      {"BINOMIAL",
       VORN_SET_UP(randbinomial, 1000, 0.5),
       4,
       244,
       {3692.5, 330.5, 1000.5, 0.5, 0, 236.5, 385.5, 86}},
      {"BINOMIAL", VORN_SET_UP(randbinomial, 7, 1), 4, 9, {3692.5, 9.5, 7.5, 1, 0, 1.5, 6.5, 0}},
      {"HYPERGEOMETRIC",
       VORN_SET_UP(randhypergeometric, 500, 250, 250),
       5,
       98,
       {5050.5, 128.5, 500.5, 250.5, 250.5, 90.5, 83.5, 30}},
      {"POISSON", VORN_SET_UP(randpoisson, 100), 3, 160, {4826.5, 230.5, 100, 0, 0, 152.5, 27.5, 70}},
      {"POISSON", VORN_SET_UP(randpoisson, 10), 3, 50, {4826.5, 93.5, 10, 0, 0, 42.5, -1.5, 43}},
      {"NEGATIVEBINOMIAL",
       VORN_SET_UP(randnegativebinomial, 200, 0.5),
       4,
       323,
       {2468.5, 458.5, 200.5, 0.5, 0, 315.5, 56.5, 135}},
      {"GEOMETRIC", VORN_SET_UP(randgeometric, 0.5), 3, 68, {1234.5, 92.5, 0.5, 0, 0, 48.5, -1.5, 36}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    Index lref = -1, info;
    c.set_up(nullptr, lref, info);
    Guarded<T> ref(lref), tight(c.shortest);
    c.set_up(ref.data(), lref, info);
    EXPECT_EQ(std::vector<T>(ref.begin(), ref.begin() + 8), c.head);
    Index count = Index(ref[5]), guides = Index(ref[7]);
    EXPECT_EQ(ref[8 + count - 1], 1);
    if (guides > 0) {
      T* above = std::upper_bound(&ref[8], &ref[8 + count], 1.0 / double(guides));
      EXPECT_EQ(ref[8 + count + 1], T(above - ref.data()) + T(1.5));
    }

    c.set_up(tight.data(), lref = c.shortest, info);
    EXPECT_EQ(info, 0);
    expect_illegal<T>("RAND" + c.stem + "REFERENCE", c.position_of_lref,
                      [&](Index& code) { c.set_up(nullptr, --lref, code); });
  }
}

// Beyond 2^53 items the unsampled and the unmarked need not have doubles of their own either: a sample of all
// but 24 items of 2^59 or more, 3/4 of them marked, has a deviation of 2, and the length that the query
// answers holds its window, of at most the 25 values from all that are marked down.
TYPED_TEST(Discrete, TheQueryHoldsWindowsBeyondTheIntegersOfADouble) {
  using T = TypeParam;
  for (Index npop : {(Index{1} << 59) + 5, std::numeric_limits<Index>::max()}) {
    auto set_up = VORN_SET_UP(randhypergeometric, npop, npop - 24, npop / 4 * 3);
    Index lref = -1, info;
    set_up(nullptr, lref, info);
    Guarded<T> ref(lref);
    set_up(ref.data(), lref, info);
    EXPECT_EQ(info, 0) << npop;
    EXPECT_LE(Index(ref[5]), 25) << npop;
  }
}

/// ln p by its series in 1/l, to the third order, for two subsets whose sizes a, b are far below l.
long double log_of_disjoint_by_series(Index l, Index a, Index b) {
  using Wide = long double;
  // The sums over i < a of i and of i^2, in the powers of 1/(l - i).
  Wide n = Wide(a), m = Wide(b), r = 1 / Wide(l), once = n * (n - 1) / 2, twice = once * (2 * n - 1) / 3;
  return -(m * n * r + (m * once + m * m * n / 2) * r * r +
           (m * twice + m * m * once + m * m * m * n / 3) * r * r * r);
}

// The chance of two disjoint subsets, which starts a walk at an end of the hypergeometric law, against the
// product of its factors in long double, whose own roundings are added to the bound, or against its series
// in 1/l where they are too many: from the sizes that bring the logarithm's singularity closest to a walk's
// end, just above 64 factors in the least populations that start a walk there, to sets of 2^34 items in the
// largest, and at the distances of that singularity from which fewer points of the integral serve.
TEST(HypergeometricEnds, ChanceOfDisjointSubsetsKeepsItsBound) {
  constexpr Index huge = std::numeric_limits<Index>::max();
  auto expect_within_bound = [](Index l, Index one, Index other) {
    auto [fewer, more] = std::minmax(one, other);
    long double exact = 1, bound = 0;
    if (fewer <= 20'000) {
      for (Index x = l - fewer; x < l; ++x)
        exact = exact * (long double)(x + 1 - more) / (long double)(x + 1);
      bound = 2 * double(fewer) * 0x1p-64;
    } else {
      exact = std::exp(log_of_disjoint_by_series(l, one, other));
    }
    bound += 5 * (1 - std::log(double(exact))) * 0x1p-53;
    double p = rng::chance_of_disjoint(l, one, other);
    EXPECT_LE(std::abs(p / exact - 1), bound) << l << ", " << one << ", " << other;
  };
  // For each pair of sizes, the least population in which a walk starts from this end: the mean that they
  // share lies within 7.15 of their deviations of 1.
  for (Index fewer = 65; fewer <= 400; fewer += 1 + fewer / 64)
    for (Index more = fewer; more <= 4 * fewer; more += 1 + fewer / 32) {
      Index l = fewer + more;
      auto starts_from_the_end = [&] {
        double mean = double(fewer) * double(more) / double(l);
        return mean - 7.15 * std::sqrt(double(l - fewer) * double(l - more) * mean /
                                       (double(l - 1) * double(l))) <
               1;
      };
      while (!starts_from_the_end()) ++l;
      expect_within_bound(l, fewer, more);
    }
  // Sets of 65 and of 65 or 260, and of 1000 each, in populations that put l - b from 2.6 to 2^17 half-widths
  // of the sum from its centre.
  for (double distance = 2.6; distance < 0x1p17; distance *= 1.25)
    for (auto [fewer, more] : {std::pair<Index, Index>{65, 65}, {65, 260}, {1000, 1000}})
      if (distance > 40 || fewer < 1000)
        expect_within_bound(more + Index(double(fewer) * (distance + 1) / 2), fewer, more);
  struct {
    Index population, one, other;
  } cases[] = {{4190, 619, 165},
               {209'890, 1033, 6551},
               {29'798'438, 423, 2'851'930},
               {5'601'646, 13'131, 19'966},
               {(Index{1} << 62) + 1, 20'000, Index{1} << 47},
               {huge, 1 << 14, Index{1} << 44},
               {huge, Index{1} << 34, Index{1} << 34},
               {huge, Index{1} << 31, Index{1} << 37},
               {huge, Index{1} << 40, 1 << 27}};
  for (auto [l, one, other] : cases) expect_within_bound(l, one, other);
}

TYPED_TEST(Discrete, SetUpsRefuseIllegalParameters) {
  using T = TypeParam;
  auto expect = [](const std::string& stem, Index position, auto set_up) {
    Index lref = -1;
    expect_illegal<T>("RAND" + stem + "REFERENCE", position,
                      [&](Index& info) { set_up(nullptr, lref, info); });
  };
  expect("BINOMIAL", 1, VORN_SET_UP(randbinomial, -3, 1));
  expect("BINOMIAL", 2, VORN_SET_UP(randbinomial, -3, NAN));
  expect("HYPERGEOMETRIC", 2, VORN_SET_UP(randhypergeometric, 0, 1, 0));
  expect("POISSON", 1, VORN_SET_UP(randpoisson, NAN));
  expect("NEGATIVEBINOMIAL", 1, VORN_SET_UP(randnegativebinomial, -1, 0));
  expect("NEGATIVEBINOMIAL", 2, VORN_SET_UP(randnegativebinomial, -1, 1));
  expect("GEOMETRIC", 1, VORN_SET_UP(randgeometric, 1.5));
}

}  // namespace
}  // namespace vorn::test
