// The least squares drivers that run the reference's code: with no right-hand sides they touch no B and give
// the singular values and the rank of any other count, the real xGELSY refuses an LWORK below its stated
// minimum, and otherwise each gives the reference's bits.
#include <optional>

#include "f77/least_squares.h"
#include "frame/workspace.h"
#include "lapack/checks.h"
#include "support/guard_page.h"
#include "support/settings.h"

namespace vorn::test {

extern "C" decltype(f77::sgelss_) reference_sgelss_;
extern "C" decltype(f77::dgelss_) reference_dgelss_;
extern "C" decltype(f77::cgelss_) reference_cgelss_;
extern "C" decltype(f77::zgelss_) reference_zgelss_;
extern "C" decltype(f77::sgelsd_) reference_sgelsd_;
extern "C" decltype(f77::dgelsd_) reference_dgelsd_;
extern "C" decltype(f77::cgelsd_) reference_cgelsd_;
extern "C" decltype(f77::zgelsd_) reference_zgelsd_;
extern "C" decltype(f77::sgelsy_) reference_sgelsy_;
extern "C" decltype(f77::dgelsy_) reference_dgelsy_;

namespace {

VORN_TYPED_SUITE(LeastSquares, Scalars);
VORN_TYPED_SUITE(RealLeastSquares, Reals);

/// The shapes that reach each path of the drivers: square, tall and wide, and so much so that they first
/// take a QR or LQ factorisation.
constexpr std::pair<Index, Index> shapes[] = {{1, 1}, {5, 5}, {9, 4}, {60, 4}, {4, 9}, {4, 60}, {30, 30}};

/// What a driver gives for A and B, with as much workspace as it asks for, or `lwork` if that is positive.
template <Scalar T>
struct Solution {
  using R = RealOf<T>;
  Dense<T> a;
  Dense<R> s;
  Index rank = -99, info = -99, lwork = 0;

  /// xGELSD if `divide`, else xGELSS; the reference's if `reference`.
  Solution(const Dense<T>& matrix, T* b, Index nrhs, bool divide, bool reference, Index given = 0)
      : a(matrix), s(min(matrix.rows(), matrix.cols()), 1), lwork(given) {
    Index m = a.rows(), n = a.cols(), lda = a.ld(), ldb = max(Index{1}, max(m, n));
    R rcond = -1;
    std::vector<R> rwork(max(1, 200 * (m + n) + 1000));
    std::vector<Index> iwork(max(1, 40 * (m + n)));
    auto call = [&](T* work, Index lwork) {
      if (divide) {
        auto gelsd = reference ? in_precision<T>(reference_sgelsd_, reference_dgelsd_, reference_cgelsd_,
                                                 reference_zgelsd_)
                               : in_precision<T>(f77::sgelsd_, f77::dgelsd_, f77::cgelsd_, f77::zgelsd_);
        if constexpr (is_complex<T>)
          gelsd(&m, &n, &nrhs, a.data(), &lda, b, &ldb, s.data(), &rcond, &rank, work, &lwork, rwork.data(),
                iwork.data(), &info);
        else
          gelsd(&m, &n, &nrhs, a.data(), &lda, b, &ldb, s.data(), &rcond, &rank, work, &lwork, iwork.data(),
                &info);
      } else {
        auto gelss = reference ? in_precision<T>(reference_sgelss_, reference_dgelss_, reference_cgelss_,
                                                 reference_zgelss_)
                               : in_precision<T>(f77::sgelss_, f77::dgelss_, f77::cgelss_, f77::zgelss_);
        if constexpr (is_complex<T>)
          gelss(&m, &n, &nrhs, a.data(), &lda, b, &ldb, s.data(), &rcond, &rank, work, &lwork, rwork.data(),
                &info);
        else
          gelss(&m, &n, &nrhs, a.data(), &lda, b, &ldb, s.data(), &rcond, &rank, work, &lwork, &info);
      }
    };
    if (lwork <= 0) {
      T answer{};
      call(&answer, work_query);
      lwork = Index(real(answer));
    }
    Guarded<T> work(lwork);
    call(work.data(), lwork);
  }
};

/// A matrix of rank `rank` or less.
template <Scalar T>
Dense<T> of_rank(Index m, Index n, Index rank, Random& random) {
  Dense<T> left = random_matrix<T>(m, rank, random), right = random_matrix<T>(rank, n, random);
  return {m, n, [&](Index i, Index j) {
            T sum{};
            for (Index k = 0; k < rank; ++k) sum += left(i, k) * right(k, j);
            return sum;
          }};
}

TYPED_TEST(LeastSquares, WithoutRightHandSidesTouchNoBAndFindTheRank) {
  using T = TypeParam;
  Random random;
  for (auto [m, n] : shapes)
    for (auto [divide, least] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}})
      for (Index rank : {min(m, n), max(1, min(m, n) - 2)}) {
        SCOPED_TRACE(testing::Message() << m << "x" << n << " rank " << rank << (divide ? " GELSD" : " GELSS")
                                        << (least ? " least workspace" : ""));
        const Dense<T> a = of_rank<T>(m, n, rank, random);
        const Index ldb = max(m, n), mn = min(m, n);
        // The workspace of one right-hand side serves every call, and takes each down the same path: as much
        // as the query asks for, or the least that xGELSS takes, which sends a wide A down another.
        const Index lwork = !least ? 0 : is_complex<T> ? 2 * mn + max(m, n) : 3 * mn + max(2 * mn, max(m, n));
        Dense<T> column = random_matrix<T>(ldb, 1, random);
        const Solution<T> one(a, column.data(), 1, divide, true, lwork);
        // No element of B may be read or written: it starts at a page that may not be touched, or is null.
        BeforeGuardPage<T> nothing(0, 0, [](Index, Index) { return T{}; });
        for (T* b : {nothing.data(), static_cast<T*>(nullptr)}) {
          const Solution<T> none(a, b, 0, divide, false, one.lwork);
          EXPECT_EQ(none.info, 0);
          EXPECT_EQ(none.rank, one.rank);
          EXPECT_TRUE(same_bits(none.s, one.s));
          if (!divide) {
            // The reference's own xGELSS gives these, but for what it writes past B.
            Dense<T> room(ldb, 1, [](Index, Index) { return T{}; });
            const Solution<T> reference(a, room.data(), 0, false, true, one.lwork);
            EXPECT_EQ(none.rank, reference.rank);
            EXPECT_TRUE(same_bits(none.a, reference.a));
          }
        }
      }
}

TYPED_TEST(LeastSquares, WithoutRightHandSidesOrMemoryDivideAndConquerReportsItsWorkspace) {
  using T = TypeParam;
  Random random;
  const Dense<T> a = random_matrix<T>(6, 5, random);
  BeforeGuardPage<T> nothing(0, 0, [](Index, Index) { return T{}; });
  Dense<T> column = random_matrix<T>(6, 1, random);
  const Index lwork = Solution<T>(a, column.data(), 1, true, true).lwork;
  const ScopedMemoryLimit none;
  std::optional<Solution<T>> refused;
  EXPECT_EQ(reported([&] { refused.emplace(a, nothing.data(), 0, true, false, lwork); }),
            illegal<T>("GELSD", 11));
  if (refused.has_value())
    EXPECT_EQ(refused->info, -11);
  else
    ADD_FAILURE() << "no solution was made";
}

TYPED_TEST(LeastSquares, WithRightHandSidesGiveTheReferenceBits) {
  using T = TypeParam;
  Random random;
  for (auto [m, n] : shapes)
    for (bool divide : {false, true})
      for (Index nrhs : {1, 3}) {
        SCOPED_TRACE(testing::Message()
                     << m << "x" << n << " nrhs " << nrhs << (divide ? " GELSD" : " GELSS"));
        const Dense<T> a = of_rank<T>(m, n, max(1, min(m, n) - 1), random);
        const Dense<T> b = random_matrix<T>(max(m, n), nrhs, random);
        Dense<T> got_b = b, expected_b = b;
        const Solution<T> got(a, got_b.data(), nrhs, divide, false),
            expected(a, expected_b.data(), nrhs, divide, true);
        EXPECT_EQ(got.info, expected.info);
        EXPECT_EQ(got.rank, expected.rank);
        EXPECT_TRUE(same_bits(got.s, expected.s));
        EXPECT_TRUE(same_bits(got.a, expected.a));
        EXPECT_TRUE(same_bits(got_b, expected_b));
      }
}

/// What xGELSY gives with `lwork`, the query's answer if it is 0.
template <Real T>
struct RankRevealing {
  Dense<T> a, b;
  std::vector<Index> jpvt;
  Guarded<T> work;
  Index rank = -99, info = -99;
  Report report;

  RankRevealing(const Dense<T>& matrix, const Dense<T>& rhs, Index lwork, bool reference)
      : a(matrix), b(rhs), jpvt(max(1, matrix.cols()), 0), work(max(1, lwork)) {
    Index m = a.rows(), n = a.cols(), nrhs = b.cols(), lda = a.ld(), ldb = b.ld();
    T rcond = T(1e-4);
    auto gelsy = reference ? in_precision<T>(reference_sgelsy_, reference_dgelsy_, nullptr, nullptr)
                           : in_precision<T>(f77::sgelsy_, f77::dgelsy_, nullptr, nullptr);
    work[0] = T(-7);
    report = reported([&] {
      gelsy(&m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, jpvt.data(), &rcond, &rank, work.data(), &lwork,
            &info);
    });
  }
};

TYPED_TEST(RealLeastSquares, RankRevealingSolveRefusesAnLworkBelowItsMinimum) {
  using T = TypeParam;
  Random random;
  for (Index m = 1; m <= 7; ++m)
    for (Index n = 1; n <= 7; ++n)
      for (Index nrhs : {1, 2, 9}) {
        SCOPED_TRACE(testing::Message() << m << "x" << n << " nrhs " << nrhs);
        const Index mn = min(m, n), least = max(mn + 3 * n + 1, 2 * mn + nrhs);
        const Dense<T> a = random_matrix<T>(m, n, random), b = random_matrix<T>(max(m, n), nrhs, random);
        const RankRevealing<T> query(a, b, work_query, true);
        // One short of the minimum, and the shortest that the reference's own test lets through.
        for (Index lwork : {least - 1, mn + max(2 * mn, max(n + 1, mn + nrhs))}) {
          if (lwork >= least) continue;
          const RankRevealing<T> refused(a, b, lwork, false);
          EXPECT_EQ(refused.info, -12) << lwork;
          EXPECT_EQ(refused.report, illegal<T>("GELSY", 12)) << lwork;
          EXPECT_EQ(refused.work[0], query.work[0]) << lwork;
          EXPECT_TRUE(same_bits(refused.a, a));
          EXPECT_TRUE(same_bits(refused.b, b));
        }
        // At the minimum, and below what the reference refuses itself, it is the reference.
        for (Index lwork : {least, Index{1}}) {
          const RankRevealing<T> got(a, b, lwork, false), expected(a, b, lwork, true);
          EXPECT_EQ(got.info, expected.info) << lwork;
          EXPECT_EQ(got.report, expected.report) << lwork;
          EXPECT_EQ(got.rank, expected.rank) << lwork;
          EXPECT_TRUE(same_bits(got.a, expected.a));
          EXPECT_TRUE(same_bits(got.b, expected.b));
          EXPECT_EQ(got.work[0], expected.work[0]);
          EXPECT_EQ(got.jpvt, expected.jpvt);
        }
      }
}

}  // namespace
}  // namespace vorn::test
