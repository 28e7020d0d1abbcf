// The choices that no residual shows.
#include "lapack/factor/plans.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorn::test {
namespace {

using namespace lapack;
using Sizes = std::vector<Index>;

Sizes share_sizes(const LookAhead& shares) {
  Sizes sizes;
  for (Index rank = 0; rank < shares.parts; ++rank) sizes.push_back(shares.share(rank).size());
  return sizes;
}

TEST(FactorPlans, DensePanelsNarrowAsTheMatrixShrinks) {
  // On one thread the panel is 1, 2, 4 or 8 base widths of the class as the columns left pass 500, 1500 and
  // 3000 (900 in single precision, which starts at 2); on several, a quarter, a half or one as the columns of
  // each thread pass 64 and 256, after a first panel of one (a half in single precision).
  for (Index processor_class : processor_classes) {
    SCOPED_TRACE(processor_class);
    const Index b = getrf_base_width<double>(processor_class), s = getrf_base_width<float>(processor_class);
    for (auto [n, widths] : {std::pair{500, 1}, {501, 2}, {1500, 2}, {1501, 4}, {3000, 4}, {3001, 8}})
      EXPECT_EQ(getrf_plan<double>(1, processor_class, false, n, n).nb, widths * b) << n;
    for (auto [n, widths] : {std::pair{900, 2}, {901, 4}, {3000, 4}, {3001, 8}})
      EXPECT_EQ(getrf_plan<float>(1, processor_class, false, n, n).nb, widths * s) << n;
    EXPECT_EQ(getrf_plan<double>(1, processor_class, false, 3001, 100).nb, 100);
    for (auto [n, quarters] : {std::pair{1024, 4}, {1023, 2}, {256, 2}, {255, 1}})
      EXPECT_EQ(getrf_plan<double>(4, processor_class, false, n, n).nb, quarters * b / 4) << n;
    EXPECT_EQ(getrf_plan<double>(4, processor_class, true, 4000, 4000).nb, b);
    EXPECT_EQ(getrf_plan<float>(4, processor_class, true, 4000, 4000).nb, s / 2);
  }
  EXPECT_EQ(getrf_plan<Complex32>(8, 1, false, 3000, 3000).nb, 256);
  EXPECT_EQ(getrf_plan<Complex64>(8, 1, false, 81, 81).threads, 3);

  for (auto [threads, n, nb] :
       {std::array{1, 751, 256}, {2, 1000, 64}, {3, 2000, 85}, {8, 2000, 32}, {8, 9000, 128}})
    EXPECT_EQ(potrf_plan<double>(Uplo::upper, n, threads).nb, nb);
  EXPECT_EQ(potrf_plan<float>(Uplo::upper, 499, 1).nb, 56);
  EXPECT_EQ(potrf_plan<float>(Uplo::lower, 499, 1).nb, 112);
  EXPECT_EQ(potrf_plan<Complex32>(Uplo::lower, 1200, 8).nb, 256);
}

TEST(FactorPlans, TheBandWidthsChooseTheVariant) {
  using enum GbtrfVariant;
  struct Case {
    Index kl, ku;
    GbtrfVariant real, complex;
  };
  const Case cases[] = {{8, 15, serial, serial},         {8, 16, serial, by_columns},
                        {8, 152, serial, by_panels},     {8, 212, by_panels, by_panels},
                        {21, 98, by_panels, by_columns}, {21, 99, by_panels, by_panels},
                        {30, 49, serial, by_columns},    {30, 50, by_panels, by_columns},
                        {51, 1, by_panels, by_panels},   {500, 0, serial, serial}};
  for (const Case& c : cases) {
    EXPECT_EQ(gbtrf_plan<float>(c.kl, c.ku).variant, c.real) << c.kl << ", " << c.ku;
    EXPECT_EQ(gbtrf_plan<Complex64>(c.kl, c.ku).variant, c.complex) << c.kl << ", " << c.ku;
  }
}

TEST(FactorPlans, TheThreadThatFactorsUpdatesLess) {
  EXPECT_EQ(share_sizes(gbtrf_partition(4, {0, 100}, 0)), (Sizes{19, 27, 27, 27}));
  EXPECT_EQ(share_sizes(gbtrf_partition(4, {0, 200}, 0)), (Sizes{38, 54, 54, 54}));
  EXPECT_EQ(share_sizes(gbtrf_partition(8, {0, 40}, 0)), (Sizes{8, 16, 16}));
  EXPECT_EQ(share_sizes(gbtrf_partition(4, {0, 60}, 12)), (Sizes{12, 20, 20, 20}));
  EXPECT_EQ(share_sizes(gbtrf_partition(2, {0, 5}, 0)), (Sizes{5}));

  // Near the end of a Cholesky factorisation the block narrows, so that this still holds.
  EXPECT_EQ(share_sizes(potrf_partition(8, {8960, 10000}, 128, 6)),
            (Sizes{128, 131, 131, 130, 130, 130, 130, 130}));
  EXPECT_EQ(share_sizes(potrf_partition(8, {9088, 10000}, 128, 6)),
            (Sizes{72, 120, 120, 120, 120, 120, 120, 120}));
}

}  // namespace
}  // namespace vorn::test
