// Which samples of a benchmark count, and when sampling stops: the rules alone, fed made-up readings.
#include "timing.h"

#include <gtest/gtest.h>

namespace {

// Probe readings on either side of the limit, which the cases below place at 0.3, itself excluded:
// 0.299 counts and 0.3 does not.
constexpr double own = 0.27, shared = 0.5;

TEST(Samples, CountOnlyWhereTheProbeReadACoreOfItsOwnBeforeAndAfter) {
  struct Case {
    double before, after;
    bool counts;
  };
  for (auto [before, after, counts] :
       {Case{own, own, true}, Case{0.299, 0.299, true}, Case{own, shared, false}, Case{shared, own, false},
        Case{0.3, own, false}, Case{own, 0.3, false}}) {
    SCOPED_TRACE(testing::Message() << before << " " << after);
    BestSample samples;
    // A slower sample that counts comes first, so the faster one shows its fate: if it counts, the
    // best drops from 2.0 to 1.0; if not, 2.0 stands.
    samples.take(2.0, own, own);
    samples.take(1.0, before, after);
    EXPECT_EQ(samples.counted(), counts ? 2 : 1);
    EXPECT_EQ(samples.seconds(), counts ? 1.0 : 2.0);
    EXPECT_FALSE(samples.only_shared());
  }
}

TEST(Samples, ACaseThatOnlyRanSharedIsMarkedAndGivesItsBestSample) {
  BestSample samples;
  EXPECT_FALSE(samples.only_shared());
  samples.take(3.0, shared, shared);
  // One shared reading, before or after, is enough to disqualify a sample, yet the fastest of the
  // three still serves as a fallback.
  samples.take(2.0, own, shared);
  samples.take(4.0, shared, own);
  EXPECT_TRUE(samples.only_shared());
  EXPECT_EQ(samples.seconds(), 2.0);
  // The first sample that counts displaces the fallback even though it is slower, 5.0 against 2.0.
  samples.take(5.0, own, own);
  EXPECT_FALSE(samples.only_shared());
  EXPECT_EQ(samples.seconds(), 5.0);
}

TEST(Samples, SamplingGoesOnWhileNoneCountsAndThenGivesUp) {
  const Sampling sampling;
  // Builds a history of equal samples; the time spent is passed to `enough` separately, so it need
  // not match their sum.
  auto after = [](int counting, int sharing) {
    BestSample samples;
    for (int i = 0; i < counting; ++i) samples.take(1e-3, own, own);
    for (int i = 0; i < sharing; ++i) samples.take(1e-3, shared, shared);
    return samples;
  };
  // Shared samples do not stand for counted ones.
  EXPECT_FALSE(sampling.enough(after(0, 50), sampling.least));
  EXPECT_FALSE(sampling.enough(after(0, 50), sampling.most));
  EXPECT_FALSE(sampling.enough(after(2, 50), sampling.least));
  EXPECT_TRUE(sampling.enough(after(0, 50), sampling.give_up));
  // Few samples that count do, if they took long.
  EXPECT_TRUE(sampling.enough(after(3, 0), sampling.least));
  EXPECT_FALSE(sampling.enough(after(3, 0), sampling.least / 2));
  // One counted sample suffices at `most`, where none did not.
  EXPECT_TRUE(sampling.enough(after(1, 50), sampling.most));
}

}  // namespace
