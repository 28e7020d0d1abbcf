// xGBTRF and xGBTRS.
#include "f77/general.h"
#include "lapack/factor/factor.h"
#include "residuals.h"

namespace vorn::test {
namespace {

using namespace lapack;

// Builds random band matrices, factors them in LAPACK's band storage and checks the factors by
// multiplying them back onto a random vector instead of forming L. BandLu packs and factors a
// matrix in its constructor, so a test then reads its info and pivots, calls its check, or hands
// its factors to a solve. The tests cover the public routines under varied settings, and named
// variants called directly, with zero pivots, bitwise agreement between variants and solves for
// each op.
struct Widths {
  Index kl, ku;
};

/// Between them they reach every variant, and the blocked serial one with and without superdiagonals.
constexpr Widths every_width[] = {{0, 0},   {0, 9},  {8, 15}, {8, 16},  {21, 98},
                                  {30, 50}, {60, 1}, {32, 0}, {40, 10}, {70, 190}};

template <Scalar T>
Dense<T> random_band(Index m, Index n, Widths w) {
  Random random;
  return {m, n,
          [&](Index i, Index j) { return i - j <= w.kl && j - i <= w.ku ? random.uniform<T>() : T(0); }};
}

/// The band of a matrix, with NaN in the rest of the storage, and then its factors.
template <Scalar T>
struct BandLu {
  Widths w;
  Index m;
  Dense<T> ab;
  Guarded<Index> ipiv;
  Index info = -99;

  // Storage has 2·kl + ku + 1 rows because row interchanges can fill kl more superdiagonals of U.
  // Without a plan the public routine chooses its own variant; with one, that variant runs
  // directly.
  BandLu(const Dense<T>& a, Widths widths, std::optional<GbtrfPlan> plan = {})
      : w(widths), m(a.rows()), ab(2 * w.kl + w.ku + 1, a.cols()), ipiv(min(m, a.cols())) {
    for (Index j = 0; j < a.cols(); ++j)
      for (Index i = max(0, j - w.ku); i < min(m, j + w.kl + 1); ++i) at(i, j) = a(i, j);
    if (plan) {
      info = gbtrf(Band{ab.data(), m, a.cols(), w.kl, w.ku, ab.ld()}, ipiv.data(), *plan);
    } else {
      f77::gbtrf(m, a.cols(), w.kl, w.ku, ab.data(), ab.ld(), ipiv.data(), info);
    }
  }

  // Takes indices of the full matrix. With kl 8 and ku 15 the diagonal lies in row 23 of 32, and
  // element (2, 5) in row 20.
  T& at(Index i, Index j) const { return ab(w.kl + w.ku + i - j, j); }

  // Forms U·x, then undoes the elimination from the last column to the first, which should give
  // A·x. A fill element left as NaN would carry into y, since U is read up to kl + ku
  // superdiagonals.
  void expect_factors_of(const Dense<T>& a) const {
    const Index n = a.cols(), kv = w.kl + w.ku;
    Random random(2);
    const Dense<T> x = random_matrix<T>(n, 1, random);
    const Dense<T> u(m, n, [&](Index i, Index j) { return i <= j && j - i <= kv ? at(i, j) : T(0); });
    Dense<T> y = product<T>(u, x);
    double largest = 0;
    for (Index j = ipiv.size() - 1; j >= 0; --j) {
      const Index end = min(m, j + w.kl + 1);
      // Pivots count from 1 and must lie on or below the diagonal within the band; this also keeps
      // the swap below inside y.
      ASSERT_TRUE(j < ipiv[j] && ipiv[j] <= end) << "pivot " << j;
      for (Index i = j + 1; i < end; ++i) {
        y(i, 0) += at(i, j) * y(j, 0);
        largest = std::max<double>(largest, magnitude(at(i, j)));
      }
      // Elimination swaps first and subtracts after, so undoing it adds the multiples first and
      // swaps last. Band storage leaves earlier multipliers uninterchanged, so each swap must come
      // at its own column.
      std::swap(y(j, 0), y(ipiv[j] - 1, 0));
    }
    EXPECT_LT(relative_error(y, product<T>(a, x)), factor_bound(ipiv.size()));
    // An accurate product alone would not show a badly chosen pivot; large multipliers do.
    EXPECT_LE(largest, multiplier_bound<T>);
    // In the first kl + ku columns, the top of the storage stands for rows above the matrix, so
    // its NaN must survive.
    Index written_above = 0;
    for (Index j = 0; j < n; ++j)
      for (Index i = j - kv; i < 0; ++i) written_above += !is_nan(at(i, j));
    EXPECT_EQ(written_above, 0);
  }
};

VORN_TYPED_SUITE(BandFactors, Scalars);

TYPED_TEST(BandFactors, FactorsEveryWidthAndShape) {
  using T = TypeParam;
  for (Widths w : every_width)
    for (auto [m, n] :
         {std::pair<Index, Index>{1, 5}, {5, 1}, {130, 130}, {300, 197}, {197, 300}, {520, 520}}) {
      SCOPED_TRACE(testing::Message() << m << " by " << n << ", kl " << w.kl << ", ku " << w.ku);
      Dense<T> a = random_band<T>(m, n, w);
      // The last pivots of a random triangle underflow.
      for (Index j = 0; w.ku <= 1 && j < min(m, n); ++j) a(j, j) += T(j % 8 == 0 ? 0 : 4);
      in_every_setting([&] {
        BandLu lu(a, w);
        EXPECT_EQ(lu.info, 0);
        lu.expect_factors_of(a);
      });
    }
}

TYPED_TEST(BandFactors, EveryVariantReportsTheFirstZeroPivotAndCompletesTheFactors) {
  using T = TypeParam;
  constexpr Widths w{45, 70};
  for (Index zero : {0, 150}) {
    Dense<T> a = random_band<T>(300, 300, w);
    // A zero column stays zero through swaps and updates, so its pivot is exactly zero. INFO must
    // keep the first, counted from 1: column 150 gives 151, despite the later zeros.
    for (Index j : {zero, zero + 1, Index{299}}) fill(a(all, {j, j + 1}), 0);
    for (GbtrfPlan plan : {GbtrfPlan{GbtrfVariant::serial, 1},
                           {GbtrfVariant::serial, 32},
                           {GbtrfVariant::by_columns, 1},
                           {GbtrfVariant::by_panels, 1}})
      on_threads({1, 3, 8}, [&] {
        BandLu lu(a, w, plan);
        EXPECT_EQ(lu.info, zero + 1);
        lu.expect_factors_of(a);
      });
  }
}

TYPED_TEST(BandFactors, ByColumnsNoBitDependsOnThreadsOrVectorWidth) {
  using T = TypeParam;
  constexpr Widths w{45, 70};
  const Dense<T> a = random_band<T>(300, 300, w);
  const BandLu unblocked(a, w, GbtrfPlan{GbtrfVariant::serial, 1});
  on_each_processor({1, 3}, [&] {
    on_threads({1, 3}, [&] {
      EXPECT_TRUE(same_bits(BandLu(a, w, GbtrfPlan{GbtrfVariant::by_columns, 1}).ab, unblocked.ab));
    });
  });
}

TYPED_TEST(BandFactors, SolvesWithItsFactorsInBothVariants) {
  using T = TypeParam;
  constexpr Index n = 200;
  for (Widths w : {Widths{0, 2}, {8, 15}, {40, 50}}) {
    Dense<T> a = random_band<T>(n, n, w);
    // Without subdiagonals there are no rows to interchange, so the diagonal itself must be kept
    // away from zero.
    for (Index j = 0; w.kl == 0 && j < n; ++j) a(j, j) += T(3);
    const BandLu lu(a, w);
    for (Op op : every_op)
      for (Index nrhs : {1, 13}) {
        SCOPED_TRACE(testing::Message() << "kl " << w.kl);
        auto solve = [&](Matrix<T> b) {
          Index info = -99;
          f77::gbtrs(letter(op), n, w.kl, w.ku, nrhs, lu.ab.data(), lu.ab.ld(), lu.ipiv.data(), b.data(),
                     b.ld(), info);
          EXPECT_EQ(info, 0);
        };
        in_every_setting([&] { EXPECT_TRUE(solves(a, op, nrhs, solve)); });
        auto by_columns = [&](Matrix<T> b) {
          gbtrs<T>(op, {lu.ab.data(), n, n, w.kl, w.ku, lu.ab.ld()}, lu.ipiv.data(), b,
                   GbtrsVariant::by_columns);
        };
        EXPECT_TRUE(solves(a, op, nrhs, by_columns));
      }
  }
}

}  // namespace
}  // namespace vorn::test
