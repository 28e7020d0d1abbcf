/*
 * Checks the array exponential, logarithms and sine/cosine in float and double against long double
 * results, special values and pinned constants. Adapters give each function one signature, and
 * `applied` runs it over a copy of the input on every processor setting and returns the first
 * run's result. Accuracy tests pass that result to `worst_error`; the others compare it directly.
 * So every check also covers in-place use, unaligned data and agreement between vector widths.
 */
#include "rng/vecmath/vecmath.h"

#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(ArrayFunctions, Reals);

template <Real T>
using Function = void (*)(Index n, const T* x, T* y);

template <Real T, bool Cosine>
void sine_or_cosine(Index n, const T* x, T* y) {
  Guarded<T> other(n);
  // The wanted result goes to `y`, which may be `x` itself, so the two instantiations try each
  // output in place; the other result lands between guard bytes.
  rng::vsincos(n, x, Cosine ? other.data() : y, Cosine ? y : other.data());
}

template <Real T>
void minus_twice_log(Index n, const T* x, T* y) {
  rng::vlogscaled<T>(n, x, y, -2);
}

/// Applies `function` in place at each vector width, and expects the same bits from all.
template <Real T>
std::vector<T> applied(Function<T> function, const std::vector<T>& x) {
  std::vector<T> first;
  on_each_processor({1, 3}, [&] {
    // One element past a cache line, so no vector load or store in the function can count on
    // alignment.
    Guarded<T> y(std::ssize(x), 0, sizeof(T));
    std::ranges::copy(x, y.begin());
    function(y.size(), y.data(), y.data());
    if (first.empty()) first.assign(y.begin(), y.end());
    EXPECT_TRUE(identical(first, y));
  });
  return first;
}

/// An odd number of points `shape(t)`, with t spread over (-1, 1).
template <Real T>
std::vector<T> points(auto shape) {
  // An odd length is no multiple of a vector's, so the leftover elements are tested too.
  std::vector<T> x(20003);
  std::ranges::generate(x, [&, random = Random()]() mutable { return T(shape(random.uniform<double>())); });
  return x;
}

/// The largest error, in units of the last place of the exact result or of `floor`, whichever is larger.
template <Real T>
double worst_error(Function<T> function, long double (*exact)(long double), const std::vector<T>& x,
                   T floor = 0) {
  std::vector<T> y = applied(function, x);
  double worst = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    long double wanted = exact(x[i]), size = std::max<long double>(std::abs(wanted), floor);
    // Also keeps equal infinities out of the subtraction, which would give NaN.
    if (y[i] == wanted) continue;
    // For double and a size of 1 the scale is 2^52, so a difference of 2^-52 counts as 1.
    auto error =
        double(std::scalbn(std::abs(y[i] - wanted), std::numeric_limits<T>::digits - 1 - std::ilogb(size)));
    // `std::max(worst, NaN)` would return `worst` and hide the failure; infinity persists to the
    // end.
    worst = std::isnan(error) ? INFINITY : std::max(worst, error);
  }
  return worst;
}

TYPED_TEST(ArrayFunctions, AgreeWithLongDouble) {
  using T = TypeParam;
  // 1022 for double and 126 for float: 2^±binades stays normal and finite, as does
  // exp(±0.69·binades), since 0.69 is below ln 2.
  constexpr int binades = std::numeric_limits<T>::max_exponent - 2;
  auto any_size = points<T>([](double t) { return std::exp2(t * binades); });
  // Squaring t crowds the points around 1, where the logarithm nears 0 and relative error is
  // hardest to keep small.
  auto near_one = points<T>([](double t) { return 1 + t * std::abs(t) / 2; });
  auto angles = points<T>([](double t) { return 7 * t; });

  EXPECT_LT(worst_error<T>(rng::vexp, expl, angles), 1.5);
  EXPECT_LT(worst_error<T>(rng::vexp, expl, points<T>([](double t) { return t * binades * 0.69; })), 1.5);
  for (const auto& x : {any_size, near_one}) {
    EXPECT_LT(worst_error<T>(rng::vlog, logl, x), 1.5);
    // The cubic of the quick logarithm leaves f⁴/4, with f up to 2^-10.6.
    auto exact = [](long double v) { return -2 * logl(v); };
    // Doubled, that is 2^-43.4, or about 388 units of 2^-52, hence 400; in float it vanishes below
    // roundoff. The floor of 1 makes the bound absolute where the logarithm is near 0.
    EXPECT_LT(worst_error<T>(minus_twice_log, exact, x, 1), is_single<T> ? 1.5 : 400);
  }
  for (const auto& x : {angles, any_size, points<T>([](double t) { return 1e6 * t; })}) {
    EXPECT_LT(worst_error<T>(sine_or_cosine<T, false>, sinl, x), 1);
    EXPECT_LT(worst_error<T>(sine_or_cosine<T, true>, cosl, x), 1);
  }
}

TYPED_TEST(ArrayFunctions, HandleSpecialValuesAmongOrdinaryOnes) {
  using T = TypeParam;
  constexpr T inf = INFINITY, largest = std::numeric_limits<T>::max();
  auto expect = [](Function<T> function, const std::vector<T>& x, const std::vector<T>& wanted) {
    std::vector<T> y = applied(function, x);
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_TRUE(std::isnan(wanted[i]) ? std::isnan(y[i])
                                        : y[i] == wanted[i] && std::signbit(y[i]) == std::signbit(wanted[i]))
          << x[i] << " gives " << y[i];
  };
  // e^-710 would be subnormal in double, but 0 is expected.
  expect(rng::vexp, {inf, 0, -inf, NAN, largest, -largest, 710, -710}, {inf, 1, 0, NAN, inf, 0, inf, 0});
  expect(rng::vlog, {inf, 1, -inf, NAN, 0, -0.0, -1, 2}, {inf, 0, NAN, NAN, -inf, -inf, NAN, std::log(T{2})});
  expect(minus_twice_log, {0, -0.0, NAN}, {inf, inf, NAN});
  expect(sine_or_cosine<T, false>, {inf, 0, NAN, -0.0, -inf}, {NAN, 0, NAN, -0.0, NAN});
  expect(sine_or_cosine<T, true>, {inf, 0, NAN, -0.0, -inf}, {NAN, 1, NAN, 1, NAN});
}

TEST(ArrayFunctionValues, AreTheKnownOnesToTheLastBit) {
  using Doubles = std::vector<double>;
  using Floats = std::vector<float>;
  EXPECT_EQ(applied<double>(rng::vexp, {1, -1, 709.775, -708.5}),
            (Doubles{2.718281828459045, 0.36787944117144233, INFINITY, 0}));
  EXPECT_EQ(applied<float>(rng::vexp, {1, 88.75f, -87.4f}), (Floats{2.7182817f, INFINITY, 0}));
  EXPECT_NEAR(applied<float>(rng::vexp, {88.72f})[0], 3.3932e38, 1e34);
  EXPECT_EQ(applied<double>(rng::vlog, {10, 1.02, 0.98}),
            (Doubles{2.302585092994046, 0.01980262729617973, -0.020202707317519466}));
  EXPECT_EQ(applied<float>(rng::vlog, {2.7182817f, 1e-30f}), (Floats{1, -69.07755279541016f}));
  EXPECT_EQ(applied<double>(minus_twice_log, {0.123456789})[0], 2 * 2.0918640707783913);
  // The last is the double that lies nearest to a multiple of π/2.
  EXPECT_EQ(applied<double>(sine_or_cosine<double, true>, {499999.9, 500000, 1e22, 0x1.6ac5b262ca1ffp849}),
            (Doubles{-0.9613913035498501, -0.9840610061203382, 0.523214785395139, -4.687165924254628e-19}));
}

}  // namespace
}  // namespace vorn::test
