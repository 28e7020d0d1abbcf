/*
 * Checks the sparse vector routines, which pair x[k] with the element of a dense y at the
 * one-based position k of an index list. Small hand-computed cases and a model of the order of
 * addition cover repeated positions, early returns and conjugation.
 */
#include "f77/sparse.h"

#include "support/arrays.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Sparse, Scalars);
VORN_TYPED_SUITE(SparseReal, Reals);
VORN_TYPED_SUITE(SparseComplex, Complexes);

TYPED_TEST(Sparse, TakesRepeatedPositionsInOrder) {
  using T = TypeParam;
  using List = std::vector<T>;
  const Index positions[] = {4, 1, 4};
  const T a = scalar<T>(2, 1);
  List x = {1, 2, 3}, y = {10, 20, 30, 40}, out(3, nan<T>);
  // Neither this call, with alpha 0 and NaN in `out`, nor the next, with a negative count, may
  // touch y.
  f77::axpyi(3, T(0), out.data(), positions, y.data());
  f77::axpyi(-1, a, x.data(), positions, y.data());
  // Position 4 occurs twice and collects a * 1 + a * 3.
  f77::axpyi(3, a, x.data(), positions, y.data());
  EXPECT_EQ(y, (List{T(10) + a * T(2), 20, 30, T(40) + a * T(4)}));
  // The later of two writes to position 4 wins, leaving 3.
  f77::sctr(3, x.data(), positions, y.data());
  EXPECT_EQ(y, (List{2, 20, 30, 3}));
  f77::gthr(3, y.data(), out.data(), positions);
  EXPECT_EQ(out, (List{3, 2, 3}));
  // Each element is cleared as soon as it is read, so the second visit to position 4 finds 0.
  f77::gthrz(3, y.data(), out.data(), positions);
  EXPECT_EQ(out, (List{3, 2, 0}));
  EXPECT_EQ(y, (List{0, 20, 30, 0}));
}

TYPED_TEST(SparseReal, DotSumsEightWaysAndThenBackwards) {
  using R = TypeParam;
  Random random;
  std::vector<R> x(19), y(19);
  std::vector<Index> positions;
  for (Index k = 19; k > 0; --k) positions.push_back(k);
  auto t = [&](Index k) { return x[k] * y[18 - k]; };
  for (int trial = 0; trial < 20; ++trial) {
    for (auto* v : {&x, &y}) std::ranges::generate(*v, [&] { return random.uniform<R>(); });
    // Eight running sums take the first 16 terms and are added from sum 0 upwards; the three left
    // over follow from the last, 18, down to 16.
    R blocks = 0;
    for (Index k = 0; k < 8; ++k) blocks += t(k) + t(k + 8);
    EXPECT_EQ(f77::doti(19, x.data(), positions.data(), y.data()), blocks + t(18) + t(17) + t(16));
  }
  EXPECT_EQ(f77::doti(-1, x.data(), positions.data(), y.data()), 0);
}

TYPED_TEST(SparseReal, RotatesUnlessTheRotationIsTheIdentity) {
  using R = TypeParam;
  const Index positions[] = {2, 1};
  R x[] = {1, 2}, y[] = {INFINITY, 5};
  // Multiplying the infinity by 0 would turn x[1] into NaN, so the identity must return early.
  f77::roti(2, x, positions, y, R(1), R(0));
  // x[0] = 2 * 1 + 3 * 5 = 17 and y[1] = 2 * 5 - 3 * 1 = 7.
  f77::roti(1, x, positions, y, R(2), R(3));
  EXPECT_EQ(x[0], 17);
  EXPECT_EQ(y[1], 7);
  EXPECT_EQ(x[1], 2);
}

TYPED_TEST(SparseComplex, DotsConjugateOnlyX) {
  using T = TypeParam;
  const Index positions[] = {3, 1};
  // The NaN sits at position 2, which is not listed. Plain: (-5 + 10i) + 2i; with x conjugated:
  // (11 - 2i) - 2i.
  const T x[] = {{1, 2}, {0, 1}}, y[] = {{2, 0}, nan<T>, {3, 4}};
  T unconjugated, conjugated;
  f77::dotuisub(unconjugated, 2, x, positions, y);
  f77::dotcisub(conjugated, 2, x, positions, y);
  EXPECT_EQ(unconjugated, T(-5, 12));
  EXPECT_EQ(conjugated, T(11, -4));
  EXPECT_EQ(f77::dotui(2, x, positions, y), unconjugated);
  EXPECT_EQ(f77::dotci(2, x, positions, y), conjugated);
}

}  // namespace
}  // namespace vorn::test
