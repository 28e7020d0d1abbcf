// The refinement loop, by itself.
#include "xblas/problem.h"
#include "xblas/progress.h"

namespace vorn::test {
namespace {

TEST(Progress, MovesBetweenItsStatesAndBoundsTheRemainingError) {
  using State = xblas::Progress<double>::State;
  struct Step {
    double change;
    bool doubled;
    State state;
    bool wants_doubling;
    double bound;
  };
  // The rows are one history, so they can't be reordered. A bound is the change over 1 minus the
  // largest accepted ratio of successive changes: 0.075 after 0.3 gives 0.25, hence the divisor
  // 0.75 from there on. The ratio 0.06 / 0.075 = 0.8 exceeds the limit 0.5, so that row asks for
  // doubling; once doubled, a like ratio stalls.
  const Step steps[] = {
      {0.5, false, State::unstable, false, INFINITY},
      {0.25, false, State::progressing, false, 0.25 / 0.5},
      {0.3, false, State::unstable, false, INFINITY},  // and forgets its ratios
      {0.075, false, State::progressing, false, 0.075 / 0.75},
      {0.06, false, State::progressing, true, 0.06 / 0.75},
      {0.05, true, State::stalled, false, 0.05 / 0.75},
      {0.04, true, State::stalled, false, 0.05 / 0.75},
      {0.004, true, State::progressing, false, 0.004 / 0.75},
      {0x1p-53, true, State::converged, false, 0x1p-53 / 0.75},
      {1, true, State::converged, false, 0x1p-53 / 0.75},
  };
  xblas::Progress<double> progress(0.5, 0.25);
  for (const Step& step : steps) {
    SCOPED_TRACE(&step - steps);
    EXPECT_EQ(progress.observe(step.change, step.change, step.doubled), step.wants_doubling);
    EXPECT_EQ(progress.state(), step.state);
    EXPECT_DOUBLE_EQ(progress.error_bound(), step.bound);
  }
}

VORN_TYPED_SUITE(RefinementLoop, Scalars);

TYPED_TEST(RefinementLoop, RefinesAndStoresOnlyTheRawBoundsAskedFor) {
  using T = TypeParam;
  for_each_variant<T>([](Variant v) {
    auto p = hilbert_problem<T>(v, hard_order<T>, 2);
    const Dense<T> exact = whole_solution<T>(p.n, p.nrhs);
    p.plain_solve();
    const Dense<T> unrefined = p.x;
    p.normwise = p.componentwise = Guarded<RealOf<T>>(2 * p.nrhs, 7);

    EXPECT_EQ(p.rfsx_extended(0, 1), 0);
    EXPECT_TRUE(same_bits(p.x, unrefined));
    // With two right-hand sides, [1] is the trust and [3] the bound of the second column. No step
    // was allowed, so that bound is infinite; only one norm was asked for, so the componentwise 7
    // stays.
    EXPECT_TRUE(p.normwise[1] == 7 && p.normwise[3] == INFINITY && p.componentwise[3] == 7);

    // Kinds before symmetric return a nonzero INFO as they got it and leave x alone; the others
    // reset it to 0 and refine.
    const bool takes_info = v.kind < Kind::symmetric;
    EXPECT_EQ(p.rfsx_extended(10, 2, 5), takes_info ? 5 : 0);
    EXPECT_EQ(bool(same_bits(p.x, unrefined)), takes_info);

    EXPECT_EQ(p.rfsx_extended(), 0);
    EXPECT_LE(column_error(p.x, exact, 1, true), 2 * unit_roundoff<T>);
    EXPECT_LE(p.componentwise[3], 2 * unit_roundoff<T>);

    if (takes_info) return;
    p.ldx = p.n - 1;
    EXPECT_EQ(reported([&] { EXPECT_EQ(p.rfsx_extended(), -15); }),
              illegal<T>("LA_" + v.letters() + "RFSX_EXTENDED", 15));
  });
}

TYPED_TEST(RefinementLoop, OnlyLuSystemsGiveAnUnstableMeasureASecondStep) {
  using T = TypeParam;
  constexpr RealOf<T> tiny = unit_roundoff<T> / 4;
  for_each_variant<T>([=](Variant v) {
    // Setting x(1, 0) to 0 is less than a rounding normwise, but the correction is infinitely
    // large relative to that element. Without a second step it stays 0, and the backward error is
    // tiny / (0 + tiny) = 1.
    Problem<T> p(v, identity<T>(2), Dense<T>(2, 1, [=](Index i, Index) { return i == 0 ? 1 : tiny; }));
    p.plain_solve();
    p.x(1, 0) = 0;
    p.rfsx_extended();
    EXPECT_EQ(p.x(1, 0), T(v.mirrored() ? 0 : tiny));
    EXPECT_EQ(p.componentwise[1], v.mirrored() ? INFINITY : 0);
    EXPECT_EQ(p.berr[0] == 1, v.mirrored());
  });
}

// 3·x = 1 has no solution in working precision, so only with a tail does the residual fall below a rounding.
TYPED_TEST(RefinementLoop, DoublesTheSolutionWhenTheConditionAsksForIt) {
  using T = TypeParam;
  auto raw_bound = [](RealOf<T> rcond) {
    Problem<T> p({Kind::general, 'N'}, Dense<T>(1, 1, [](Index, Index) { return 3; }), identity<T>(1));
    p.plain_solve();
    p.x(0, 0) = 0.3125;
    p.rcond = rcond;
    p.rfsx_extended();
    return p.normwise[1] / unit_roundoff<T>;
  };
  // The double nearest 1/3 leaves 1 - 3x = 2^-54, a change of about half a rounding that repeats
  // at every step. RCOND 0 makes the loop carry a tail, which takes the bound under an eighth.
  EXPECT_GT(raw_bound(1), 0.25);
  EXPECT_LT(raw_bound(0), 0.125);
}

TEST(RefinementLoopDeathTest, TheBandProductQuotesAnIllegalTransposition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  double one[] = {1}, out[8];
  Index pivot = 1, info = 0;
  // The refinement routine lets 999 through to the product, which ends the program with status -2,
  // seen as 254 in eight bits.
  EXPECT_EXIT(
      f77::la_gbrfsx_extended(214, 999, 1, 0, 0, 1, one, 1, one, 1, &pivot, false, one, one, 1, one, 1, out,
                              0, out, out, out, out + 1, out + 2, out + 3, 1.0, 10, 0.5, 0.25, false, info),
      testing::ExitedWithCode(256 - 2), "2 to routine BLAS_dgbmv_x had the illegal value 999");
}

}  // namespace
}  // namespace vorn::test
