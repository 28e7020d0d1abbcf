// The laws at the ends of their legal ranges: scales and probabilities that are tiny but not 0, masses below
// the underflow limit, and ranges of integers wider than a uniform's digits.

#include <vorn.h>

#include <map>
#include <ranges>

#include "streams.h"
#include "support/child.h"
#include "support/guard_page.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Extremes, Reals);

/// Draws n variates into an array that ends at a guard page; integers lie in the room of as many doubles.
template <class Variate>
std::vector<Variate> drawn_at_guard(const Sampler<Variate>& sampler, Index n, Words& state) {
  using Room = std::conditional_t<std::same_as<Variate, Index>, double, Variate>;
  static_assert(sizeof(Room) == sizeof(Variate));
  NextToGuardPage<Room, true> room(n, 1, [](Index, Index) { return Room(-7); });
  auto* x = reinterpret_cast<Variate*>(room.data());
  Index info = -99;
  sampler(n, state.data(), x, info);
  EXPECT_EQ(info, 0);
  return {x, x + n};
}

double mean(const auto& x) {
  double sum = 0;
  for (auto value : x) sum += double(value);
  return sum / double(std::ssize(x));
}

double deviation(const auto& x) {
  double m = mean(x), sum = 0;
  for (auto value : x) sum += (double(value) - m) * (double(value) - m);
  return std::sqrt(sum / double(std::ssize(x) - 1));
}

/// The median of |x - centre|, which is the scale for the Cauchy and ln 3 times it for the logistic.
double median_distance(const auto& x, double centre) {
  std::vector<double> d(x.size());
  std::ranges::transform(x, d.begin(), [=](auto value) { return std::abs(double(value) - centre); });
  std::ranges::nth_element(d, d.begin() + std::ssize(d) / 2);
  return d[d.size() / 2];
}

constexpr Index many = 20'000;

// A scale that is not 0 spreads the law, however small; so does a probability near 0 or 1 over many trials.
// Each law is measured against its own moment or quantile, to a few standard errors.
TYPED_TEST(Extremes, TinyScalesAndProbabilitiesStillDraw) {
  using T = TypeParam;
  const T tiny = std::same_as<T, float> ? T(1e-30) : T(1e-200);
  const double spread = std::sqrt(double(tiny)), error = 4 / std::sqrt(double(many));
  Words state = initialized<T>(twister);
  auto expect_relative = [&](double measured, double expected, double tolerance, const char* law) {
    EXPECT_NEAR(measured / expected, 1, tolerance) << law;
  };
  auto gaussian = drawn_at_guard<T>(VORN_SAMPLER(randgaussian, 0, tiny), many, state);
  expect_relative(deviation(gaussian), spread, error, "gaussian");
  EXPECT_NEAR(mean(gaussian) / spread, 0, error);
  // e^z stays 1 for z within ε; this spread shows in the last digits.
  const T narrow = 64 * unit_roundoff<T>;
  auto lognormal = drawn_at_guard<T>(VORN_SAMPLER(randlognormal, 0, narrow * narrow), many, state);
  expect_relative(deviation(lognormal), double(narrow), 0.1, "lognormal");
  auto exponential = drawn_at_guard<T>(VORN_SAMPLER(randexponential, tiny), many, state);
  expect_relative(mean(exponential), double(tiny), error, "exponential");
  auto cauchy = drawn_at_guard<T>(VORN_SAMPLER(randcauchy, 0, tiny), many, state);
  expect_relative(median_distance(cauchy, 0), double(tiny), 2 * error, "cauchy");
  auto logistic = drawn_at_guard<T>(VORN_SAMPLER(randlogistic, 0, tiny), many, state);
  expect_relative(median_distance(logistic, 0), std::log(3.0) * double(tiny), 2 * error, "logistic");
  auto weibull = drawn_at_guard<T>(VORN_SAMPLER(randweibull, 1, tiny), many, state);
  expect_relative(mean(weibull), double(tiny), error, "weibull");

  // Of 10^17 trials of probability 10^-16 ten succeed on average, and about as many come before the 10^17-th
  // of the other kind.
  const Index trials = 100'000'000'000'000'000;
  const T rare = T(1e-16);
  auto binomial = drawn_at_guard<Index>(VORN_SAMPLER(randbinomial, trials, rare), many, state);
  expect_relative(mean(binomial), double(trials) * double(rare), error, "binomial");
  expect_relative(deviation(binomial), std::sqrt(double(trials) * double(rare)), 2 * error, "binomial");
  auto negative = drawn_at_guard<Index>(VORN_SAMPLER(randnegativebinomial, trials, rare), many, state);
  expect_relative(mean(negative), double(trials) * double(rare), error, "negative binomial");
  auto near_one = drawn_at_guard<Index>(VORN_SAMPLER(randbinomial, 10, 1 - unit_roundoff<T>), many, state);
  EXPECT_EQ(mean(near_one), 10);
  auto geometric = drawn_at_guard<Index>(VORN_SAMPLER(randgeometric, rare), many, state);
  expect_relative(mean(geometric), 1 / double(rare), error, "geometric");

  // Almost no concentration leaves the angle uniform on (-π, π).
  auto angles = drawn_at_guard<T>(VORN_SAMPLER(randvonmises, rare), many, state);
  expect_relative(deviation(angles), std::numbers::pi / std::sqrt(3.0), error, "von mises");
}

// The C entries take the same rule.
TEST(Extremes, TinyScalesThroughTheCEntries) {
  Words state = initialized<double>(twister);
  std::vector<double> x(many);
  Index info = -99;
  drandgaussian(many, 1, 1e-20, state.data(), x.data(), &info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR((mean(x) - 1) / 1e-10, 0, 0.05);
  EXPECT_NEAR(deviation(x) / 1e-10, 1, 0.05);
  std::vector<float> y(many);
  Words single = initialized<float>(twister);
  srandexponential(many, 1e-30F, single.data(), y.data(), &info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(mean(y) / 1e-30, 1, 0.05);
  std::vector<Index> k(many);
  drandbinomial(many, 100'000'000'000'000'000, 1e-16, state.data(), k.data(), &info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(mean(k), 10, 0.1);
}

// A gamma of a small shape puts much of its mass below the underflow limit. No value there may hold more
// than its share, but for the least positive number, which takes all the mass below it; and the law's
// distribution function, (x/scale)^a/Γ(a + 1) that far down, holds.
TYPED_TEST(Extremes, GammaSpreadsTheMassBelowTheUnderflowLimit) {
  using T = TypeParam;
  const T shape = std::same_as<T, float> ? T(0.01) : T(0.001), scale = std::same_as<T, float> ? 1 : T(1e300);
  Words state = initialized<T>(twister, {7});
  auto x = drawn_at_guard<T>(VORN_SAMPLER(randgamma, shape, scale), many, state);
  std::map<T, Index> counts;
  for (T value : x)
    if (value != std::numeric_limits<T>::denorm_min()) ++counts[value];
  Index most = std::ranges::max(counts | std::views::values);
  EXPECT_LT(most, many / 100);
  const T probe = safe_minimum<T> * scale / 1024;
  double below = double(std::ranges::count_if(x, [&](T value) { return value < probe; })) / many;
  double expected =
      std::exp(double(shape) * std::log(double(probe) / double(scale)) - std::lgamma(shape + 1.0));
  EXPECT_NEAR(below, expected, 4 * std::sqrt(expected * (1 - expected) / many));
  EXPECT_TRUE(std::ranges::all_of(x, [](T value) { return value > 0; }));
}

/// Pearson's statistic of the counts against equal shares.
double chi_square(const std::vector<Index>& counts, Index total) {
  double expected = double(total) / double(counts.size()), sum = 0;
  for (Index c : counts) sum += (double(c) - expected) * (double(c) - expected) / expected;
  return sum;
}

// Every value of any range has its share: the residues, which a lattice would show, and the sixteenths of
// the range, which a bias of the leading bits would. 15 degrees of freedom exceed 44 once in 10^4.
TYPED_TEST(Extremes, DiscreteUniformIsEvenOverAnyRange) {
  using T = TypeParam;
  constexpr Index lowest = std::numeric_limits<Index>::min(), highest = std::numeric_limits<Index>::max();
  constexpr Index draws = 1 << 20;
  const std::pair<Index, Index> ranges[] = {{1, 6},
                                            {0, 4095},
                                            {1, 5000},
                                            {1, 20'000'000},
                                            {1, 100'000'000},
                                            {-3, Index{3} << 40},
                                            {1, Index{1} << 62},
                                            {0, Index{1} << 62},
                                            {0, highest},
                                            {lowest, highest}};
  Words state = initialized<T>(twister, {11});
  for (auto [a, b] : ranges) {
    auto x = drawn_at_guard<Index>(VORN_SAMPLER(randdiscreteuniform, a, b), draws, state);
    std::uint64_t width = std::uint64_t(b) - std::uint64_t(a) + 1;
    Index bins = width == 0 || width > 16 ? 16 : Index(width);
    std::vector<Index> residues(bins), sixteenths(bins);
    for (Index v : x) {
      ASSERT_TRUE(v >= a && v <= b) << v;
      std::uint64_t offset = std::uint64_t(v) - std::uint64_t(a);
      ++residues[offset % bins];
      auto part = width == 0 ? offset >> 60 : Index(static_cast<long double>(offset) * bins / width);
      ++sixteenths[part];
    }
    EXPECT_LT(chi_square(residues, draws), 44) << a << ", " << b;
    EXPECT_LT(chi_square(sixteenths, draws), 44) << a << ", " << b;
  }
}

// Each value of a range comes as often as any other: a count of every value, held against the chi-square
// law's mean and spread, which sound variates pass but once in 10^6. Single precision draws both ranges from
// the bits of several uniforms, double the wider; over 5,000 values a candidate of one uniform's 16 bits has
// 13 or 14 patterns for a value, which a sampler that kept every candidate would show.
TYPED_TEST(Extremes, DiscreteUniformGivesEachValueItsShare) {
  using T = TypeParam;
  Words state = initialized<T>(twister, {17});
  for (auto [a, b, each] : {std::tuple<Index, Index, Index>{0, 4999, 2000}, {-5, 70'000, 100}}) {
    const Index width = b - a + 1;
    auto x = drawn_at_guard<Index>(VORN_SAMPLER(randdiscreteuniform, a, b), width * each, state);
    std::vector<Index> counts(width);
    for (Index v : x) {
      ASSERT_TRUE(v >= a && v <= b) << v;
      ++counts[v - a];
    }
    const double freedom = double(width - 1);
    EXPECT_LT(chi_square(counts, width * each), freedom + 5 * std::sqrt(2 * freedom)) << a << ", " << b;
  }
}

// Candidates give the variates of the rule, in a plain model of it over the same uniforms: r of the leading
// 16 bits of k uniforms, the first the most significant, gives ⌊r·W / 2^16k⌋, unless r·W mod 2^16k lies
// below 2^16k mod W. Two pieces over 10^9 and 3.9·10^9 values reject one candidate in 15 and in 11; three
// serve 10^12 values and four (2^64 - 1) / 3.
TYPED_TEST(Extremes, DiscreteUniformFollowsItsRule) {
  using T = TypeParam;
  using Wide = unsigned __int128;
  constexpr Index n = 1000;
  const std::tuple<Index, Index, int> cases[] = {{-5, 70'000, 2},
                                                 {0, 999'999'999, 2},
                                                 {7, 3'900'000'006, 2},
                                                 {1, 1'000'000'000'000, 3},
                                                 {-9, Index(~std::uint64_t{0} / 3) - 10, 4}};
  for (auto [a, b, pieces] : cases) {
    Words state = initialized<T>(twister, {5}), copy = state;
    auto x = drawn_at_guard<Index>(VORN_SAMPLER(randdiscreteuniform, a, b), n, state);
    auto u = uniforms<T>(copy, 2 * pieces * n);
    const int bits = 16 * pieces;
    const Wide width = std::uint64_t(b) - std::uint64_t(a) + 1, all = (Wide{1} << bits) - 1;
    const Wide rejected_below = (all % width + 1) % width;
    auto piece = [&](Index i) { return Wide(std::min(u[i] * T(65536), T(65535))); };
    std::vector<Index> expected;
    for (Index i = 0; std::ssize(expected) < n; i += pieces) {
      Wide r = 0;
      for (int j = 0; j < pieces; ++j) r = r << 16 | piece(i + j);
      Wide product = r * width;
      if ((product & all) >= rejected_below)
        expected.push_back(Index(std::uint64_t(a) + std::uint64_t(product >> bits)));
    }
    EXPECT_EQ(x, expected) << a << ", " << b;
  }
}

// Beyond 2^53 items the counts and the mean have no double of their own, and the window is placed from their
// integers: a sample of all but one item with all but one marked misses a marked one but once in NPOP, and a
// law with a mean near 2^61 and a small spread keeps its moments. Each returns at once.
TYPED_TEST(Extremes, HypergeometricBeyondTheIntegersOfADouble) {
  using T = TypeParam;
  Words state = initialized<T>(twister, {13});
  for (Index npop : {(Index{1} << 55) + 3, (Index{1} << 62) + 1, std::numeric_limits<Index>::max()}) {
    auto x = drawn_at_guard<Index>(VORN_SAMPLER(randhypergeometric, npop, npop - 1, npop - 1), 1000, state);
    EXPECT_EQ(std::ranges::count(x, npop - 2), 1000) << npop;
  }
  const Index npop = (Index{1} << 62) + 1, nsample = npop - 1000, nmarked = (Index{1} << 61) + 7;
  auto x = drawn_at_guard<Index>(VORN_SAMPLER(randhypergeometric, npop, nsample, nmarked), many, state);
  // The unsampled thousand hold a binomial number of marked items, of mean and variance near 500 and 250.
  using Wide = long double;
  Wide expected = Wide(nmarked) * Wide(nsample) / Wide(npop);
  std::vector<double> offsets(x.size());
  std::ranges::transform(x, offsets.begin(), [&](Index v) { return double(Wide(v) - expected); });
  double p = double(Wide(nmarked) / Wide(npop)),
         variance = 1000 * p * (1 - p) * double(nsample) / double(npop - 1);
  EXPECT_NEAR(mean(offsets), 0, 4 * std::sqrt(variance / many));
  EXPECT_NEAR(deviation(offsets) / std::sqrt(variance), 1, 0.05);
}

// Two sets of 2^34 items in the largest population share 32 on average, and a walk starts from the end of the
// law where they share none, whose chance is e^-32 less 6 parts in 10^8: at the bottom for a sample of 2^34
// with as many marked, or of all but 2^34 with as many marked, and at the top for 2^34 with all but 2^34
// marked or the other way round. In each the count that the two sets share follows the same law, whose
// distribution function starts from the series in 1/l of its logarithm: each variate is the inverse of its
// uniform there, or of 1 - u from the top. Such set-ups, new at each call, and all the others up to 2^62,
// take no longer than those of short walks, where each once took as long as its product of 2^34 factors, some
// two minutes.
TYPED_TEST(Extremes, HypergeometricStartsFromAnEndOfTheLargestPopulation) {
  using T = TypeParam;
  using Wide = long double;
  constexpr Index l = std::numeric_limits<Index>::max(), sets = Index{1} << 34;
  std::vector<double> cdf;
  Wide p = std::exp(-(Wide(sets) * sets / l) * (1 + Wide(2 * sets - 1) / (2 * Wide(l)))), sum = 0;
  for (Index k = 0; k < 200; ++k) {
    cdf.push_back(double(sum += p));
    p = p * Wide(sets - k) * Wide(sets - k) / (Wide(k + 1) * Wide(l - 2 * sets + k + 1));
  }
  struct {
    Index sample, marked, shared_at_zero;
    bool mirrored;
  } cases[] = {{sets, sets, 0, false},
               {l - sets, l - sets, l - 2 * sets, false},
               {sets, l - sets, sets, true},
               {l - sets, sets, sets, true}};
  constexpr double slack = is_single<T> ? 2e-7 : 1e-10;
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    Words state = initialized<T>(twister, {Index(&c - cases) + 1}), copy = state;
    auto x = drawn_at_guard<Index>(VORN_SAMPLER(randhypergeometric, l, c.sample, c.marked), many, state);
    for (Index i = 0; double u : uniforms<T>(copy, many)) {
      Index shared = c.mirrored ? c.shared_at_zero - x[i++] : x[i++] - c.shared_at_zero;
      double level = c.mirrored ? 1 - u : u;
      ASSERT_TRUE(shared >= 0 && shared < 199) << shared;
      ASSERT_TRUE((shared == 0 ? 0 : cdf[shared - 1]) - slack <= level && level <= cdf[shared] + slack)
          << u << " gives " << shared;
    }
  }
  int ended = in_child(
      [] {
        Words state = initialized<T>(twister);
        Index x, info = 0;
        for (Index size = Index{1} << 10; size <= Index{1} << 62 && info == 0; size += size / 16 + 1)
          f77::randhypergeometric<T>(1, l, size, size + 1, state.data(), &x, info);
        return int(info == 0);
      },
      std::chrono::seconds(20));
  EXPECT_EQ(ended, 1);
}

double normal_cdf(double z) { return std::erfc(-z / std::sqrt(2)) / 2; }

double hypergeometric_variance(double npop, double nsample, double nmarked) {
  return nsample * nmarked * (npop - nsample) * (npop - nmarked) / (npop * npop * (npop - 1));
}

// Laws too wide to invert by a walk, up to the largest legal parameters, each against its mean and variance
// and by Pearson's statistic over quarters of a deviation round the mode, where the normal law is close to
// the discrete one: 25 degrees of freedom exceed 60 once in 10^4.
TYPED_TEST(Extremes, WideDiscreteLawsKeepTheirMomentsAndShape) {
  using T = TypeParam;
  constexpr Index huge = std::numeric_limits<Index>::max();
  // The negative binomial of M = 1000 is too skewed for the bins.
  const T nearly_one = std::same_as<T, float> ? T(1 - 0x1p-24) : T(1 - 1e-12);
  const double q = 1 - double(nearly_one);
  struct {
    Sampler<Index> sampler;
    double mean, variance;
    bool binned = true;
  } cases[] = {{VORN_SAMPLER(randpoisson, 1.1e6), 1.1e6, 1.1e6},
               {VORN_SAMPLER(randnegativebinomial, 100'000, 0.9921875), 1.27e7, 1.6256e9},
               {VORN_SAMPLER(randnegativebinomial, 1000, nearly_one), 1000 * (1 - q) / q,
                1000 * (1 - q) / (q * q), false},
               {VORN_SAMPLER(randpoisson, 9e18), double(T(9e18)), double(T(9e18))},
               {VORN_SAMPLER(randbinomial, 10'000'000'000, 0.25), 2.5e9, 1.875e9},
               {VORN_SAMPLER(randbinomial, 1'000'000'000, 0.875), 8.75e8, 1.09375e8},
               {VORN_SAMPLER(randbinomial, huge, 0.5), 0x1p62, 0x1p61},
               {VORN_SAMPLER(randhypergeometric, 100'000'000, 10'000'000, 30'000'000), 3e6,
                hypergeometric_variance(1e8, 1e7, 3e7)},
               {VORN_SAMPLER(randhypergeometric, 1'000'000'000'000, 900'000'000'000, 100'000'000'000), 9e10,
                hypergeometric_variance(1e12, 9e11, 1e11)},
               {VORN_SAMPLER(randhypergeometric, huge, huge / 2, huge / 4), 0x1p60,
                hypergeometric_variance(0x1p63, 0x1p62, 0x1p61)},
               {VORN_SAMPLER(randhypergeometric, huge, Index{1} << 62, Index{1} << 62), 0x1p61,
                hypergeometric_variance(0x1p63, 0x1p62, 0x1p62)}};
  Words state = initialized<T>(twister, {17});
  for (const auto& c : cases) {
    auto x = drawn_at_guard<Index>(c.sampler, many, state);
    double sigma = std::sqrt(c.variance);
    std::vector<double> z(x.size());
    std::ranges::transform(x, z.begin(), [&](Index v) { return (double(v) - c.mean) / sigma; });
    EXPECT_NEAR(mean(z), 0, 4 / std::sqrt(double(many))) << &c - cases;
    EXPECT_NEAR(deviation(z), 1, 0.04) << &c - cases;
    if (!c.binned) continue;
    std::vector<Index> counts(26);
    for (double v : z) counts[std::clamp(Index(std::floor(4 * v)) + 13, Index{0}, Index{25})]++;
    double statistic = 0;
    for (Index bin = 0; bin < 26; ++bin) {
      double lower = bin == 0 ? -INFINITY : double(bin - 13) / 4,
             upper = bin == 25 ? INFINITY : double(bin - 12) / 4;
      double expected = many * (normal_cdf(upper) - normal_cdf(lower));
      statistic += (double(counts[bin]) - expected) * (double(counts[bin]) - expected) / expected;
    }
    EXPECT_LT(statistic, 60) << &c - cases;
  }
}

}  // namespace
}  // namespace vorn::test
