// Calls whose integers lie at the ends of their range, or that have nothing to do: each runs in a child with
// an address-space limit, on small arrays that end at a page that may not be touched, and reports what the
// reference's checks report, computed without wrapping, or does nothing.
#include "f77/general.h"
#include "f77/orthogonal.h"
#include "support/arrays.h"
#include "support/guarded_calls.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Sizes, Scalars);

/// A band's leading dimension must exceed KL + KU, and that of its factors 2·KL + KU: sums that wrapped past
/// 2^63 passed the check, and the band was read far from its columns.
TYPED_TEST(Sizes, BandsWhoseBandwidthsOutgrowEveryLeadingDimensionAreRefused) {
  using T = TypeParam;
  std::vector<GuardedCase<T>> cases;
  for (Index kl : {largest_index, quarter_range + 1, 3 * (quarter_range / 2)}) {
    const Index n = 3, ku = 1, nrhs = 1;
    const std::string bands = " kl " + std::to_string(kl);
    cases.push_back({"GBTRF" + bands,
                     [=](GuardedArrays<T>& d, Index& info) {
                       f77::gbtrf(n, n, kl, ku, d.a.data(), largest_index, d.pivots(), info);
                     },
                     illegal<T>("GBTRF", 6)});
    cases.push_back({"GBTRS" + bands,
                     [=](GuardedArrays<T>& d, Index& info) {
                       f77::gbtrs('N', n, kl, ku, nrhs, d.a.data(), largest_index, d.pivots(), d.b.data(), n,
                                  info);
                     },
                     illegal<T>("GBTRS", 7)});
    // Where AB is long enough, only the factors' AFB is not.
    const Index ldab = kl < largest_index ? kl + ku + 1 : largest_index;
    cases.push_back({"GBRFS" + bands,
                     [=](GuardedArrays<T>& d, Index& info) {
                       f77::gbrfs('N', n, kl, ku, nrhs, d.a.data(), ldab, d.a.data(), largest_index,
                                  d.pivots(), d.b.data(), n, d.x.data(), n, d.reals.data(),
                                  d.reals.data() + nrhs, d.work.data(), d.second(), info);
                     },
                     illegal<T>("GBRFS", kl < largest_index ? 9 : 7)});
  }
  expect_guarded(cases);
}

/// The recursive QR factorisation of a matrix without columns, whose reference halved 0 columns until the
/// stack ran out.
TYPED_TEST(Sizes, RecursiveFactorisationOfNoColumnsDoesNothing) {
  using T = TypeParam;
  std::vector<GuardedCase<T>> cases;
  for (Index m : {0, 1, 5})
    cases.push_back({"GEQRT3 m " + std::to_string(m),
                     [=](GuardedArrays<T>& d, Index& info) {
                       f77::geqrt3(m, 0, d.a.data(), max(m, Index{1}), d.x.data(), 1, info);
                     },
                     {}});
  expect_guarded(cases);
}

}  // namespace
}  // namespace vorn::test
