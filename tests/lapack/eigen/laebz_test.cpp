/*
 * Compares the bisection kernel with a reference over a table of jobs and limits, then checks the
 * eigenvalues that stebz gets on three threads against their closed form. For the table, bisect()
 * lays out the intervals, calls the routine twice on the same arrays and returns all that it wrote
 * as one tuple, which is compared by value.
 */
#include <numbers>

#include "f77/tridiagonal_eigen.h"
#include "lapack/checks.h"

namespace vorn::test {

extern "C" decltype(f77::slaebz_) reference_slaebz_;
extern "C" decltype(f77::dlaebz_) reference_dlaebz_;

namespace {

VORN_TYPED_SUITE(Laebz, Reals);

// The arrays are sized by `room`, of which the first `intervals` are filled, so `intervals` must
// not exceed `room`. It may be 0, since the division by it happens only inside the loop.
struct Request {
  Index job, iterations, room, intervals, nbmin;
};

/// Everything that xLAEBZ returns, on equal parts of (-4, 4) after a first call that counts at their ends.
template <Real R>
auto bisect(auto routine, const TwoDiagonals<R>& squared, Request request) {
  auto [job, iterations, room, intervals, nbmin] = request;
  std::vector<R> ab(2 * room), c(room), work(room);
  std::vector<Index> nab(2 * room), nval(room), iwork(room);
  const Index n = squared.size();
  for (Index i = 0; i < intervals; ++i) {
    // Left ends fill the first half of ab and right ends the second. Eight intervals give (-4, -3)
    // up to (3, 4), whose whole ends can meet a diagonal element exactly and make a pivot zero.
    ab[i] = R(8 * i) / R(intervals) - 4;
    ab[room + i] = R(8 * i + 8) / R(intervals) - 4;
    c[i] = ab[i] + R(0.01);
    // Target counts spread evenly over the order: for n = 230 and 19 intervals they are 0, 12, 24
    // and so on.
    nval[i] = n * i / intervals;
  }
  const R abstol = 0, reltol = 4 * unit_roundoff<R>, pivmin = safe_minimum<R>;
  Index found = -7, info = -99;
  // The first pass fills nab with the counts at the interval ends, which the requested job then
  // reads. The order matters.
  for (Index ijob : {Index{1}, job})
    routine(&ijob, &iterations, &n, &room, &intervals, &nbmin, &abstol, &reltol, &pivmin, squared.d.data(),
            nullptr, squared.e.data(), nval.data(), ab.data(), c.data(), &found, nab.data(), work.data(),
            iwork.data(), &info);
  return std::tuple(info, found, ab, nab, nval, c);
}

TYPED_TEST(Laebz, MatchesTheReferenceInEveryJobAndSetting) {
  using R = TypeParam;
  constexpr Index n = 230;
  Random random;
  // Whole numbers, so that some pivots are exactly zero.
  const TwoDiagonals<R> squared(
      n, [&](Index) { return random.whole<R>(1); }, [&](Index i) { return i % 9 != 0; });
  // Covers jobs outside 1 to 3, no intervals at all, no iterations, and room for 90 intervals
  // where there are 230 eigenvalues.
  constexpr Request requests[] = {{1, 0, 8, 8, 0},     {1, 0, 1, 0, 0},   {2, 90, n + 5, 5, 2},
                                  {2, 9, n + 1, 1, 0}, {2, 0, 3, 3, 2},   {2, 5, 1, 0, 2},
                                  {2, 90, 90, 3, 0},   {2, 90, 90, 3, 1}, {3, 90, 19, 19, 2},
                                  {3, 4, 5, 5, 0},     {0, 1, 1, 1, 0},   {4, 1, 1, 1, 0}};
  for (const Request& request : requests) {
    SCOPED_TRACE(&request - requests);
    const auto expected =
        bisect(in_precision<R>(reference_slaebz_, reference_dlaebz_, 0, 0), squared, request);
    with_every_batch(n, [&] {
      EXPECT_EQ(bisect(in_precision<R>(f77::slaebz_, f77::dlaebz_, 0, 0), squared, request), expected);
    });
  }
}

TYPED_TEST(Laebz, IsSharedAmongThreadsByStebz) {
  using R = TypeParam;
  constexpr Index n = 200;
  // The matrix with 2 on the diagonal and -1 beside it has the eigenvalues 2 - 2 cos(k pi / (n +
  // 1)). They rise with k, as does the order 'E' across the whole matrix.
  const std::vector<R> d(n, 2), e(n, -1);
  std::vector<R> w(n), work(4 * n);
  std::vector<Index> blocks(n), splits(n), iwork(3 * n);
  Index found, block_count, info;
  ScopedThreads threads(3);
  Footprint taken = footprint([&] {
    f77::stebz('A', 'E', n, R(0), R(0), 0, 0, R(0), d.data(), e.data(), found, block_count, w.data(),
               blocks.data(), splits.data(), work.data(), iwork.data(), info);
  });
  EXPECT_GT(taken.regions, 0);
  ASSERT_EQ(found, n);
  for (Index k = 0; k < n; ++k)
    EXPECT_NEAR(w[k], 2 - 2 * std::cos(std::numbers::pi * double(k + 1) / (n + 1)), 16 * unit_roundoff<R>);
}

}  // namespace
}  // namespace vorn::test
