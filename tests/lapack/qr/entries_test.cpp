// Argument checks, workspace answers, plans, and what a small call costs.
#include "lapack/qr/plans.h"
#include "provisions.h"

namespace vorn::test {
namespace {

using namespace lapack::qr;

/// The five entries on arrays of zeros that are large enough for order 25. Each returns WORK(1).
template <Scalar T>
struct Entries : testing::Test {
  // This bounds the calls that do work. A query may name a larger matrix, such as 7 by 100,
  // because it touches no element of it.
  static constexpr Index room = 25 * 25;
  Guarded<T> a{room}, c{room}, tau{room}, work{room};
  // Each call overwrites it, so it has to be read before the next one.
  Index info = 0;

  Index geqrf(Index m, Index n, Index lda, Index lwork) {
    f77::geqrf(m, n, a.data(), lda, tau.data(), work.data(), lwork, info);
    return answer();
  }
  Index orgqr(Index m, Index n, Index k, Index lda, Index lwork) {
    f77::orgqr(m, n, k, a.data(), lda, tau.data(), work.data(), lwork, info);
    return answer();
  }
  // The letters stand in the order of the arguments: side, then trans. For ormtr they are side,
  // uplo and trans.
  Index ormqr(const char* options, Index m, Index n, Index k, Index lda, Index ldc, Index lwork) {
    f77::ormqr(options[0], options[1], m, n, k, a.data(), lda, tau.data(), c.data(), ldc, work.data(), lwork,
               info);
    return answer();
  }
  Index orgtr(char uplo, Index n, Index lda, Index lwork) {
    f77::orgtr(uplo, n, a.data(), lda, tau.data(), work.data(), lwork, info);
    return answer();
  }
  Index ormtr(const char* options, Index m, Index n, Index lda, Index ldc, Index lwork) {
    f77::ormtr(options[0], options[1], options[2], m, n, a.data(), lda, tau.data(), c.data(), ldc,
               work.data(), lwork, info);
    return answer();
  }

  // Putting the zero back keeps one call's answer from passing for the next one's, and leaves WORK
  // all zeros for the test that counts them.
  Index answer() { return Index(real(std::exchange(work[0], T(0)))); }

  /// Each call has one illegal argument, at the position beside it.
  void expect_illegal(std::string stem,
                      std::initializer_list<std::pair<Index, std::function<void()>>> calls) {
    // The complex routines are named UNGQR, UNMQR and so on, while GEQRF keeps its name. The stem
    // is taken by value so that it can be changed here.
    if (is_complex<T> && stem.starts_with("OR")) stem.replace(0, 2, "UN");
    for (const auto& [position, call] : calls) {
      EXPECT_EQ(reported(call), illegal<T>(stem, position));
      EXPECT_EQ(info, -position);
    }
  }
};
TYPED_TEST_SUITE(Entries, Scalars);

TYPED_TEST(Entries, ReportIllegalArguments) {
  auto& e = *this;
  constexpr bool complex = is_complex<TypeParam>;
  // Positions count from 1 through the Fortran argument list, arrays included: LDA is 4 and LWORK
  // 7. The first case also shows that a query, with LWORK = -1, still has its other arguments
  // checked.
  e.expect_illegal("GEQRF", {{1, [&] { e.geqrf(-1, 2, 1, -1); }},
                             {2, [&] { e.geqrf(2, -1, 2, 1); }},
                             {4, [&] { e.geqrf(2, 2, 1, 2); }},
                             {7, [&] { e.geqrf(2, 3, 2, 2); }}});
  e.expect_illegal("ORGQR", {{1, [&] { e.orgqr(-1, 0, 0, 1, 1); }},
                             {2, [&] { e.orgqr(2, 3, 0, 2, 3); }},
                             {3, [&] { e.orgqr(3, 2, 3, 3, 2); }},
                             {5, [&] { e.orgqr(3, 2, 2, 2, 2); }},
                             {8, [&] { e.orgqr(3, 2, 2, 3, 1); }}});
  // The order of Q is m on the left and n on the right. So K = 3 is illegal for "rn" with n = 2,
  // though it would pass on the left with m = 3. On the right LWORK must be at least m, hence 2 is
  // too short for 3 rows. Lower-case letters are legal.
  e.expect_illegal("ORMQR", {{1, [&] { e.ormqr("XN", 3, 2, 2, 3, 3, 3); }},
                             {2, [&] { e.ormqr(complex ? "LT" : "LC", 3, 2, 2, 3, 3, 3); }},
                             {3, [&] { e.ormqr("LN", -1, 2, 0, 3, 3, 3); }},
                             {4, [&] { e.ormqr("LN", 3, -1, 2, 3, 3, 3); }},
                             {5, [&] { e.ormqr("rn", 3, 2, 3, 3, 3, 3); }},
                             {7, [&] { e.ormqr("LN", 3, 2, 2, 2, 3, 3); }},
                             {10, [&] { e.ormqr("RN", 3, 2, 2, 2, 2, 3); }},
                             {12, [&] { e.ormqr("RN", 3, 2, 2, 2, 3, 2); }}});
  // The matrix of order 3 has two reflectors, so the least LWORK is n - 1 = 2 and the last case
  // falls one short.
  e.expect_illegal("ORGTR", {{1, [&] { e.orgtr('X', 3, 3, 2); }},
                             {2, [&] { e.orgtr('u', -1, 3, 2); }},
                             {4, [&] { e.orgtr('l', 3, 2, 2); }},
                             {7, [&] { e.orgtr('U', 3, 3, 1); }}});
  e.expect_illegal("ORMTR", {{1, [&] { e.ormtr("XUN", 3, 2, 3, 3, 3); }},
                             {2, [&] { e.ormtr("LXN", 3, 2, 3, 3, 3); }},
                             {3, [&] { e.ormtr(complex ? "LUT" : "LUC", 3, 2, 3, 3, 3); }},
                             {4, [&] { e.ormtr("LUN", -1, 2, 3, 3, 3); }},
                             {5, [&] { e.ormtr("LUN", 3, -1, 3, 3, 3); }},
                             {7, [&] { e.ormtr("lun", 3, 2, 2, 3, 3); }},
                             {10, [&] { e.ormtr("RLN", 3, 2, 2, 2, 3); }},
                             {12, [&] { e.ormtr("RLN", 3, 2, 2, 3, 2); }}});
}

TYPED_TEST(Entries, AnswerQueriesAndEmptyProblems) {
  using T = TypeParam;
  auto& e = *this;
  constexpr Index tdim = by_precision<T>(128, 256, 128, 128), work_factor = by_precision<T>(32, 64, 64, 64);
  EXPECT_EQ(e.geqrf(7, 100, 7, -1), tdim * 100);
  // A problem without rows is no query, yet it still leaves the full answer in WORK(1), and its
  // LWORK must be legal.
  EXPECT_EQ(e.geqrf(0, 5, 1, 5), tdim * 5);
  EXPECT_EQ(e.orgqr(20, 10, 5, 20, -1), work_factor * 10);
  EXPECT_EQ(e.orgqr(20, 0, 0, 20, 2), 1);
  // With K = 0 a query still answers for a blocked run, whereas the real call after it, having
  // nothing to apply, answers 1.
  EXPECT_EQ(e.ormqr("LN", 20, 10, 0, 20, 20, -1), 640);
  EXPECT_EQ(e.ormqr("RN", 20, 10, 0, 10, 20, 20), 1);
  // Order 11 leaves a Q of order 10 to form, so the lower triangle answers as orgqr does for 10
  // columns.
  EXPECT_EQ(e.orgtr('L', 11, 11, -1), work_factor * 10);
  EXPECT_EQ(e.orgtr('U', 11, 11, -1), is_complex<T> ? 640 : 840);
  EXPECT_EQ(e.orgtr('U', 0, 1, -1), 1);
  EXPECT_EQ(e.ormtr("RUN", 10, 20, 20, 10, -1), is_complex<T> ? 640 : 560);
  // On the left with one row, Q has order 1 and there are no reflectors to apply.
  EXPECT_EQ(e.ormtr("LLN", 1, 20, 1, 1, 20), 1);
  // answer() has already cleared WORK(1), so a count below 625 means that a query or an empty
  // problem wrote something else.
  for (const Guarded<T>* untouched : {&e.a, &e.c, &e.tau, &e.work})
    EXPECT_EQ(std::ranges::count(*untouched, T(0)), e.room);
}

TYPED_TEST(Entries, SmallCallsForkNothingAndAllocateOneBlockAtMost) {
  auto& e = *this;
  ScopedThreads threads(8);
  constexpr Index n = 25;
  // A reflector whose TAU is zero is the identity, so the zeros of the fixture would give the
  // calls nothing to apply.
  std::ranges::copy(random_reflections<TypeParam>(Storage::qr, n, n, n).tau, e.tau.begin());
  // geqrf comes last because it overwrites TAU, which the calls before it read. LWORK is only n
  // throughout, the least that ormtr, ormqr, orgqr and geqrf accept here.
  Footprint taken = footprint([&] {
    for (const char* options : {"LUN", "RLN"}) e.ormtr(options, n, n, n, n, n);
    for (char uplo : {'U', 'L'}) e.orgtr(uplo, n, n, n);
    e.ormqr("LN", n, n, n, n, n, n);
    e.orgqr(n, n, n, n, n);
    e.geqrf(n, n, n, n);
  });
  EXPECT_EQ(taken.regions, 0);
  // Only the buffers of the look-ahead factorisation outgrow the 16 KB that stays on the stack: three squares
  // and the updates of order 25 take 20 KB in double or single complex.
  EXPECT_EQ(taken.heap_blocks, sizeof(TypeParam) > 4 ? 1 : 0);
}

TEST(Plans, BlockSizesChangeAtTheirThresholds) {
  // 2000 still belongs to the smaller block and 2001 is the first size with the larger one.
  EXPECT_EQ(orgqr_plan<double>(5, 2000).nb, 32);
  EXPECT_EQ(orgqr_plan<double>(5, 2000).kernels.larft_nb, 16);
  EXPECT_EQ(orgqr_plan<double>(5, 2001).nb, 64);
  EXPECT_EQ(orgqr_plan<double>(4, 1001).nb, 128);
  EXPECT_EQ(orgtr_plan<float>(3, 500).nb, 64);
  EXPECT_EQ(orgtr_plan<float>(2, 1001).nb, 256);
  EXPECT_EQ(ormqr_plan<double>(8, Side::left, 1000).nb, 64);
  EXPECT_EQ(ormqr_plan<float>(3, Side::left, 5000).nb, 128);
  // Only the first argument differs from the line before, 2 for 3, and the block doubles from 128
  // to 256.
  EXPECT_EQ(ormqr_plan<float>(2, Side::left, 5000).nb, 256);
  // The side has thresholds of its own: on the right 1201 already gives 256, where 5000 on the
  // left gives 128.
  EXPECT_EQ(ormqr_plan<float>(3, Side::right, 1201).nb, 256);
}

}  // namespace
}  // namespace vorn::test
