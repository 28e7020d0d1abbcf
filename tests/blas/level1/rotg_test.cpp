/*
 * Checks complex Givens rotations: c and s must have unit length and take (a, b) to (r, 0) within
 * a few roundings, and zeros and one single-precision case have exact answers.
 */
#include "f77/blas1.h"
#include "support/oracles.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Rotg, Complexes);

TYPED_TEST(Rotg, AnnihilatesAtEveryRatioOfSizes) {
  using T = TypeParam;
  using R = RealOf<T>;
  using W = Wider<T>;
  const R huge = std::numeric_limits<R>::max() / 2, tiny = safe_minimum<R> * 1024,
          tolerance = 8 * unit_roundoff<R>;
  Random random;
  for (R a_size : {R(0), tiny, R(1e-9), R(1), R(1e9), huge})
    for (R b_size : {tiny, R(0.5), R(3), huge})
      for (bool real_a : {false, true}) {
        // rotg overwrites its first argument with r, so a is kept for the residuals.
        T a = a_size * (real_a ? T(-0.75) : random.uniform<T>()), b = b_size * random.uniform<T>(), r = a, s;
        R c;
        f77::rotg(r, b, c, s);
        SCOPED_TRACE(testing::Message() << a << ", " << b);
        long double length = std::hypot(magnitude(W(a)), magnitude(W(b)));
        EXPECT_NEAR(std::hypot(c, magnitude(s)), 1, tolerance);
        EXPECT_LE(magnitude(W(c) * W(a) + W(s) * W(b) - W(r)), tolerance * length);
        EXPECT_LE(magnitude(W(c) * W(b) - W(conj(s)) * W(a)), tolerance * length);
      }
}

TYPED_TEST(Rotg, HasFixedAnswersForZeros) {
  using T = TypeParam;
  using R = RealOf<T>;
  T a{1, 2}, b = 0, s = nan<T>;
  R c = 0;
  f77::rotg(a, b, c, s);
  EXPECT_EQ(std::tuple(a, c, s), std::tuple(T(1, 2), R(1), T(0)));
  a = 0;
  b = {3, 4};
  f77::rotg(a, b, c, s);
  // With a = 0, r is |3 + 4i| = 5 and s is conj(b) / 5. c is a tiny positive number here, not 0.
  EXPECT_EQ(std::tuple(a, c, s), std::tuple(T(5), R(0.8) * 2 * safe_minimum<R>, T(R(0.6), R(-0.8))));
}

TEST(Crotg, RoundsEveryStepToSinglePrecision) {
  Complex32 a = 3, b = 4, s;
  float c;
  f77::rotg(a, b, c, s);
  // Both values lie one float below the nearest ones to 0.6 and 0.8, so computing in double and
  // rounding once would fail.
  EXPECT_EQ(std::tuple(a, c, s), std::tuple(Complex32(5), 0.59999996F, Complex32(0.79999995F)));
}

}  // namespace
}  // namespace vorn::test
