// Refinements and condition estimates of bands whose bandwidths outgrow every leading dimension: the sums
// KL + KU + 1 and 2·KL + KU + 1 wrapped past 2^63, passed the checks, and the band was read far from its
// columns. Each call runs in a child, on arrays next to guard pages.
#include "f77/extra_precise.h"
#include "support/arrays.h"
#include "support/guarded_calls.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Sizes, Reals);

TYPED_TEST(Sizes, BandsWhoseBandwidthsOutgrowEveryLeadingDimensionAreRefused) {
  using T = TypeParam;
  std::vector<GuardedCase<T>> cases;
  for (Index kl : {largest_index, quarter_range + 1}) {
    const Index n = 3, ku = 1, nrhs = 1, ldab = kl < largest_index ? kl + ku + 1 : largest_index;
    const std::string bands = " kl " + std::to_string(kl);
    // Where AB is long enough, only the factors' AFB is not.
    const Index position = kl < largest_index ? 10 : 8;
    cases.push_back({"GBRFSX" + bands,
                     [=](GuardedArrays<T>& d, Index& info) {
                       T rcond = 0;
                       f77::gbrfsx('N', 'N', n, kl, ku, nrhs, d.a.data(), ldab, d.a.data(), largest_index,
                                   d.pivots(), d.reals.data(), d.reals.data(), d.b.data(), n, d.x.data(), n,
                                   rcond, d.reals.data(), 1, d.reals.data(), d.reals.data(), 0,
                                   d.reals.data(), d.work.data(), d.integers(), info);
                     },
                     illegal<T>("GBRFSX", position)});
    cases.push_back({"LA_GBRCOND" + bands,
                     [=](GuardedArrays<T>& d, Index& info) {
                       f77::la_gbrcond('N', n, kl, ku, d.a.data(), ldab, d.a.data(), largest_index,
                                       d.pivots(), 1, d.reals.data(), info, d.work.data(), d.integers());
                     },
                     illegal<T>("LA_GBRCOND", kl < largest_index ? 8 : 6)});
  }
  expect_guarded(cases);
}

}  // namespace
}  // namespace vorn::test
