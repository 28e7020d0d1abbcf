// Every method against its distribution function, with fixed seeds.

#include <numbers>

#include "streams.h"

namespace vorn::test {
namespace {

// Draws samples from fixed seeds and holds them to theory, once for each type in `Reals`.
// Continuous distribution functions are written as closed forms or short series, while most
// discrete ones are running sums built by `summed`. `distance` reduces a sample and such a
// function to one number, which must stay below `critical_distance`; a NaN on either side becomes
// infinity and so fails. Discrete samples are also matched one by one with the uniforms behind
// them, and betas with tiny shapes are judged by their mean alone.
VORN_TYPED_SUITE(Fit, Reals);

using Cdf = std::function<double(double)>;
using std::numbers::pi;

// 400 · 100 + 1, so that the probes of `distance`, 100 apart, take in both the smallest and the
// largest variate. At this size a gap of 2.23 / √40,001, about 0.011, fails.
constexpr Index sample_size = 40'001;
/// A right sample passes Kolmogorov's test at this level all but once in ten thousand times.
constexpr double critical_distance = 2.23;

/// √n times the largest gap between the sample's distribution function and `cdf`, over some hundred probes.
template <class Variate>
double distance(std::vector<Variate> x, const Cdf& cdf) {
  // NaN has no place in the order that `sort` and `upper_bound` rely on, so it has to be caught
  // before them.
  if (std::ranges::any_of(x, [](double value) { return std::isnan(value); })) return INFINITY;
  std::ranges::sort(x);
  double worst = 0, n = double(x.size());
  for (std::size_t i = 0; i < x.size(); i += 100) {
    // `upper_bound` counts all values up to and including x[i], so ties, which fill a discrete
    // sample, are measured against P(X <= x[i]).
    double gap = std::abs(double(std::ranges::upper_bound(x, x[i]) - x.begin()) / n - cdf(double(x[i])));
    // `std::max(worst, NaN)` would return `worst` and hide a distribution function that failed.
    worst = std::isnan(gap) ? INFINITY : std::max(worst, gap);
  }
  return worst * std::sqrt(n);
}

double normal_cdf(double z) { return std::erfc(-z / std::sqrt(2)) / 2; }

/// Of the gamma of shape a and this scale; x/scale may underflow where x does not.
double gamma_cdf(double a, double x, double scale = 1) {
  double y = x / scale, sum = 0, term = 1;
  // `exchange` adds the current term and leaves the next one, y / (a + k) times as large. With y =
  // 0 the second term is 0 and the sum stays 1.
  for (int k = 1; term > 1e-16 * sum; ++k) sum += std::exchange(term, term * y / (a + k));
  // Taking the logarithms of x and scale apart keeps this factor right where y has underflowed to
  // 0.
  return sum * std::exp(a * (std::log(x) - std::log(scale)) - y - std::lgamma(a + 1));
}

double beta_cdf(double a, double b, double x) {
  // The series below shrinks by a factor that tends to x, so the reflection keeps that at one half
  // or less. It recurs once at most, as 1 - x is then below 0.5.
  if (x > 0.5) return 1 - beta_cdf(b, a, 1 - x);
  double sum = 0, term = 1;
  for (int k = 0; term > 1e-16 * sum; ++k) sum += std::exchange(term, term * x * (a + b + k) / (a + 1 + k));
  return sum * std::pow(x, a) * std::pow(1 - x, b) / (a * std::beta(a, b));
}

double student_cdf(double df, double t) {
  // The beta term is P(|T| <= |t|), and half of it goes to the side of t. With df = 1 and t = 1 it
  // is 0.5, which gives 0.75.
  return 0.5 + std::copysign(beta_cdf(0.5, df / 2, t * t / (df + t * t)), t) / 2;
}

double von_mises_cdf(double kappa, double x) {
  // The Bessel functions grow like e^κ and overflow a double past some 700, so a huge κ takes its
  // normal limit, of variance 1/κ.
  if (kappa > 1e6) return normal_cdf(x * std::sqrt(kappa));
  double sum = 0;
  for (int j = 1; j < 30; ++j) sum += std::cyl_bessel_i(j, kappa) * std::sin(j * x) / j;
  return (x + pi + 2 * sum / std::cyl_bessel_i(0, kappa)) / (2 * pi);
}

TYPED_TEST(Fit, ContinuousDistributions) {
  using T = TypeParam;
  Index number = 0;
  auto expect_fit = [&](const std::string& name, const Sampler<T>& sampler, const Cdf& cdf) {
    // The seed is the case number that a failure prints, so a case inserted among the others
    // reseeds all those after it.
    Words state = initialized<T>(twister, {++number});
    EXPECT_LT(distance(drawn(sampler, sample_size, state), cdf), critical_distance)
        << name << ", case " << number;
  };
  expect_fit("uniform", VORN_SAMPLER(randuniform, -1, 3), [](double x) { return (x + 1) / 4; });
  // The second parameter is the variance: 4 means a division by 2, here and for the lognormal.
  expect_fit("gaussian", VORN_SAMPLER(randgaussian, 1, 4), [](double x) { return normal_cdf((x - 1) / 2); });
  expect_fit("lognormal", VORN_SAMPLER(randlognormal, 1, 4),
             [](double x) { return normal_cdf((std::log(x) - 1) / 2); });
  expect_fit("exponential", VORN_SAMPLER(randexponential, 3), [](double x) { return 1 - std::exp(-x / 3); });
  // The scale divides x², not x.
  expect_fit("weibull", VORN_SAMPLER(randweibull, 2, 3), [](double x) { return 1 - std::exp(-x * x / 3); });
  expect_fit("logistic", VORN_SAMPLER(randlogistic, 1, 2),
             [](double x) { return 1 / (1 + std::exp((1 - x) / 2)); });
  expect_fit("cauchy", VORN_SAMPLER(randcauchy, 1, 2),
             [](double x) { return 0.5 + std::atan((x - 1) / 2) / pi; });
  expect_fit("f", VORN_SAMPLER(randf, 3, 7),
             [](double x) { return beta_cdf(1.5, 3.5, 3 * x / (3 * x + 7)); });
  for (T peak : {1, 2, 5})
    expect_fit("triangular", VORN_SAMPLER(randtriangular, 1, peak, 5), [=](double x) {
      // The branches meet at (peak - 1) / 4: for a peak of 2 both give 0.25 there. With the peak
      // at 1 no x from 1 up takes the first, which would divide by 0.
      return x < peak ? (x - 1) * (x - 1) / (4 * (peak - 1)) : 1 - (5 - x) * (5 - x) / (4 * (5 - peak));
    });
  for (T shape : {0.001, 0.01, 0.3, 0.9, 1.0, 1.1, 5.0, 300.0})
    expect_fit("gamma", VORN_SAMPLER(randgamma, shape, 2), [=](double x) { return gamma_cdf(shape, x, 2); });
  for (Index df : {1, 2, 9}) {
    expect_fit("chi-squared", VORN_SAMPLER(randchisquared, df),
               [=](double x) { return gamma_cdf(df / 2.0, x / 2); });
    expect_fit("student", VORN_SAMPLER(randstudentst, df),
               [=](double x) { return student_cdf(double(df), x); });
  }
  for (auto shapes : {std::pair<T, T>{0.4, 0.45}, {2, 5}, {0.5, 3}, {0.4, 0.8}, {1, 1}, {1, 4}})
    for (auto s : {shapes, {shapes.second, shapes.first}})
      expect_fit("beta", VORN_SAMPLER(randbeta, s.first, s.second),
                 [=](double x) { return beta_cdf(s.first, s.second, x); });
  for (T kappa : {1e-10, 0.5, 8.0, 1e7, 1e17, 1e38})
    expect_fit("von mises", VORN_SAMPLER(randvonmises, kappa),
               [=](double x) { return von_mises_cdf(kappa, x); });
}

// At such shapes the gamma is normal, and so is a beta with two of them; with one it is a scaled gamma.
TYPED_TEST(Fit, HugeShapes) {
  using T = TypeParam;
  constexpr T huge = 100 / unit_roundoff<T>, largest = std::numeric_limits<T>::max();
  Words state = initialized<T>(twister);
  auto gap = [&](const Sampler<T>& sampler, const Cdf& cdf) {
    return distance(drawn(sampler, sample_size, state), cdf);
  };
  auto normal = [](double mean, double variance) {
    return [=](double x) { return normal_cdf((x - mean) / std::sqrt(variance)); };
  };
  EXPECT_LT(gap(VORN_SAMPLER(randgamma, huge, 1), normal(huge, huge)), critical_distance);
  // The variance ab / ((a + b)²(a + b + 1)) with a = 3b comes to 3 / (64b) once the 1 is
  // negligible.
  EXPECT_LT(gap(VORN_SAMPLER(randbeta, 3 * huge, huge), normal(0.75, 3 / (64.0 * huge))), critical_distance);
  for (auto s : {std::pair<T, T>{0.3, huge}, {1, huge}, {2.5, huge}, {2.5, largest}})
    EXPECT_LT(gap(VORN_SAMPLER(randbeta, s.first, s.second),
                  [=](double x) { return gamma_cdf(s.first, x * s.second); }),
              critical_distance)
        << s.first << ", " << s.second;
  // Here a + b overflows, and the true spread is far below the spacing of T near 0.5, so each
  // variate must be exactly 0.5.
  EXPECT_EQ(drawn<T>(VORN_SAMPLER(randbeta, largest, largest), 100, state), std::vector<T>(100, 0.5));
}

// Below the shapes at which algorithm BA takes over, the rounding of the others' tests would show in a sample
// this large.
TYPED_TEST(Fit, LargeShapesLeaveTheUsualMethodsBeforeTheirRoundingShows) {
  using T = TypeParam;
  // With 50 times the usual sample the gap that fails drops from about 0.011 to 0.0016.
  constexpr Index large_sample = 2'000'000;
  Words state = initialized<T>(twister);
  for (auto [a, b] : {std::pair<T, T>{3, 0x1p-3 / unit_roundoff<T>}, {0.5, 0x1p-7 / unit_roundoff<T>}})
    EXPECT_LT(distance(drawn<T>(VORN_SAMPLER(randbeta, a, b), large_sample, state),
                       [=](double x) { return gamma_cdf(a, x * b); }),
              critical_distance)
        << a << ", " << b;
}

// Most of these variates are too near 0 or 1 to be told from it, so only their mean can be held to account.
TYPED_TEST(Fit, BetaWithTinyShapes) {
  using T = TypeParam;
  Words state = initialized<T>(twister);
  for (auto s : {std::pair<T, T>{0.6, 0.002}, {2 * unit_roundoff<T>, 6 * unit_roundoff<T>}}) {
    double total = s.first + s.second, mean = s.first / total, sum = 0;
    for (T x : drawn<T>(VORN_SAMPLER(randbeta, s.first, s.second), sample_size, state)) sum += x;
    // Four standard errors of the mean. Shapes 0.6 and 0.002 have mean 0.9967 and variance 0.0021,
    // which allows about 0.0009.
    EXPECT_NEAR(sum / sample_size, mean, 4 * std::sqrt(mean * (1 - mean) / (total + 1) / sample_size));
  }
}

double log_choose(double n, double k) {
  return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1);
}

/// The distribution function of the values from 0 to 9,999.
Cdf summed(auto log_probability) {
  // The leading 0 makes sums[k + 1] the probability of at most k, so that k = -1 is valid and
  // gives 0. A k above 9,999 makes `at` throw, so cases need their mass below that.
  std::vector<double> sums{0};
  for (int k = 0; k < 10'000; ++k) sums.push_back(sums.back() + std::exp(log_probability(k)));
  return [=](double k) { return sums.at(int(k) + 1); };
}

TYPED_TEST(Fit, DiscreteDistributions) {
  using T = TypeParam;
  Index number = 0;
  // Each variate must also be the inverse of its own uniform, or for a `mirrored` method of 1 - u.
  auto expect_fit = [&](const std::string& name, const Sampler<Index>& sampler, const Cdf& cdf,
                        bool mirrored = false) {
    SCOPED_TRACE(name + ", case " + std::to_string(++number));
    // The copy is taken before the draw, so that it can replay the same uniforms below.
    Words state = initialized<T>(twister, {number}), copy = state;
    Words x = drawn(sampler, sample_size, state);
    EXPECT_LT(distance(x, cdf), critical_distance);
    constexpr double slack = is_single<T> ? 2e-7 : 1e-10;
    for (Index i = 0; double u : uniforms<T>(copy, sample_size)) {
      double k = double(x[i++]), level = mirrored ? 1 - u : u;
      // For the uniform on -3 to 3, u = 0.5 must give 0, as it lies between 3/7 and 4/7. This ties
      // variate i to uniform i, so a method that spends more than one on a variate fails. The
      // assertion leaves only this lambda, and later cases still run.
      ASSERT_TRUE(cdf(k - 1) - slack <= level && level <= cdf(k) + slack) << u << " gives " << k;
    }
  };
  auto expect_both = [&](const std::string& name, const Sampler<Index>& direct, auto set_up,
                         auto log_probability, bool mirrored = false) {
    Cdf cdf = summed(log_probability);
    expect_fit(name, direct, cdf, mirrored);
    // The table is held to u itself even where the direct method is mirrored.
    expect_fit(name + " table", through_table<T>(set_up), cdf);
  };

  expect_fit("uniform", VORN_SAMPLER(randdiscreteuniform, -3, 3), [](double k) { return (k + 4) / 7; });
  for (auto c : {std::pair<int, T>{10, 0.3}, {5000, 0.002}, {100, 0.9}, {1000, 0.5}, {9000, 0.7}})
    expect_both("binomial", VORN_SAMPLER(randbinomial, c.first, c.second),
                VORN_SET_UP(randbinomial, c.first, c.second), [n = c.first, p = double(c.second)](int k) {
                  return k > n ? -INFINITY : log_choose(n, k) + k * std::log(p) + (n - k) * std::log(1 - p);
                });
  for (auto c : {std::array{50, 10, 20},
                 {19, 12, 12},
                 {100, 60, 30},
                 {100, 30, 60},
                 {1000, 900, 50},
                 {500, 250, 250},
                 {9001, 2000, 7000}})
    expect_both("hypergeometric", VORN_SAMPLER(randhypergeometric, c[0], c[1], c[2]),
                VORN_SET_UP(randhypergeometric, c[0], c[1], c[2]), [l = c[0], s = c[1], m = c[2]](int k) {
                  // For {19, 12, 12} the possible values run from 12 + 12 - 19 = 5 to 12;
                  // elsewhere exp(-INFINITY) adds 0 to the sum.
                  bool possible = k >= s + m - l && k <= std::min(s, m);
                  return possible ? log_choose(m, k) + log_choose(l - m, s - k) - log_choose(l, s)
                                  : -INFINITY;
                });
  for (T lambda : {0.1, 10.0, 52.0, 53.2, 4000.5})
    expect_both("poisson", VORN_SAMPLER(randpoisson, lambda), VORN_SET_UP(randpoisson, lambda),
                [mean = double(lambda)](int k) { return k * std::log(mean) - mean - std::lgamma(k + 1); });
  for (auto c : {std::pair<int, T>{1, 0.9}, {10, 0.5}, {200, 0.5}, {1000, 0.1}})
    expect_both("negative binomial", VORN_SAMPLER(randnegativebinomial, c.first, c.second),
                VORN_SET_UP(randnegativebinomial, c.first, c.second),
                [m = c.first, p = double(c.second)](int k) {
                  // Here p is the chance of going on: with m = 1 the probability of k is (1 -
                  // p)p^k, whereas the geometric below has p(1 - p)^k.
                  return log_choose(m + k - 1, k) + m * std::log(1 - p) + k * std::log(p);
                });
  for (T p : {0.02, 0.5, 0.9})
    expect_both(
        "geometric", VORN_SAMPLER(randgeometric, p), VORN_SET_UP(randgeometric, p),
        [=](int k) { return std::log(double(p)) + k * std::log(1.0 - p); }, true);
}

}  // namespace
}  // namespace vorn::test
