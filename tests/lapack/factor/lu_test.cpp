// xGETRF, xGETRS and DSGESV, and what xGESVX and xPOSVX make of an infinite pivot.
#include "f77/definite.h"
#include "f77/general.h"
#include "lapack/factor/factor.h"
#include "residuals.h"

namespace vorn::test {
namespace {

using namespace lapack;

// Factors random and specially built matrices, then checks the factors, pivots, status codes and
// the solves built on them. Lu is the shared step: its constructor copies a matrix and factors the
// copy in place, and the tests then read its public fields, hand them to the solve routines or
// call expect_factors_of with the untouched matrix. MixedSolve does the same for the
// mixed-precision driver. Solves are judged by the residual that `solves` computes. Status
// variables start at -99, so a routine that leaves one unset fails the check on it.
template <Scalar T>
struct Lu {
  Dense<T> factors;
  Guarded<Index> ipiv;
  Index info = -99;

  explicit Lu(const Dense<T>& a) : factors(a), ipiv(min(a.rows(), a.cols())) {
    f77::getrf(a.rows(), a.cols(), factors.data(), factors.ld(), ipiv.data(), info);
  }

  // Compares P·A·x with L·(U·x) for a few random vectors x. Needs the matrix as it was before
  // factoring, because `factors` holds only the packed L and U.
  void expect_factors_of(const Dense<T>& a) const {
    const Index k = ipiv.size();
    // L shares storage with U, so its unit diagonal is not stored and has to be supplied here.
    const Dense<T> l(a.rows(), k,
                     [&](Index i, Index j) { return i > j ? factors(i, j) : T(i == j ? 1 : 0); });
    const Dense<T> u(k, a.cols(), [&](Index i, Index j) { return i <= j ? factors(i, j) : T(0); });
    Random random(2);
    const Dense<T> x = random_matrix<T>(a.cols(), probes, random);
    Dense<T> expected = product<T>(a, x);
    // Pivots are 1-based and apply in sequence, each to rows already moved by the earlier ones, so
    // the loop must run upwards. The assertion comes before the swaps because a pivot outside
    // i+1..rows would index outside `expected`.
    for (Index i = 0; i < k; ++i) {
      ASSERT_TRUE(i < ipiv[i] && ipiv[i] <= a.rows()) << "pivot " << i;
      for (Index j = 0; j < probes; ++j) std::swap(expected(i, j), expected(ipiv[i] - 1, j));
    }
    EXPECT_LT(relative_error(product<T>(l, product<T>(u, x)), expected), factor_bound(k));
    // The ones and zeros filled into L pass trivially, so this tests the multipliers; a NaN fails
    // because it compares false.
    EXPECT_TRUE(elementwise(l, l, [](T z, T) { return magnitude(z) <= multiplier_bound<T>; }));
  }
};

VORN_TYPED_SUITE(DenseLu, Scalars);

TYPED_TEST(DenseLu, FactorsEveryShape) {
  using T = TypeParam;
  const std::pair<Index, Index> shapes[] = {{1, 1},     {1, 40},    {40, 1},    {31, 31},  {130, 130},
                                            {300, 300}, {700, 700}, {610, 210}, {210, 610}};
  for (auto [m, n] : shapes) {
    SCOPED_TRACE(testing::Message() << m << " by " << n);
    Random random;
    const Dense<T> a = random_matrix<T>(m, n, random);
    in_every_setting([&] {
      Lu lu(a);
      EXPECT_EQ(lu.info, 0);
      lu.expect_factors_of(a);
    });
  }
}

TYPED_TEST(DenseLu, ReportsTheFirstZeroPivotAndCompletesTheFactors) {
  using T = TypeParam;
  // Elimination leaves a zero column zero, so its pivot is zero whichever rows are swapped. For
  // 37, columns 37, 39 and 299 are cleared, and info must be 38, the 1-based number of the first.
  // The factors are still checked in full, so work must continue past that column.
  for (Index zero : {0, 37, 250}) {
    Random random;
    Dense<T> a = random_matrix<T>(300, 300, random);
    for (Index j : {zero, zero + 2, Index{299}}) fill(a(all, {j, j + 1}), 0);
    on_threads({1, 3, 8}, [&] {
      Lu lu(a);
      EXPECT_EQ(lu.info, zero + 1);
      lu.expect_factors_of(a);
    });
  }
}

TYPED_TEST(DenseLu, TakesTheFirstOfEqualPivotsAndDividesByATinyOne) {
  using T = TypeParam;
  // The pivot is so small that its reciprocal would overflow, so correct multipliers need a true
  // division. Rows 2 and 3 tie in magnitude and the earlier wins, giving pivot 2. After the swap
  // the column is -2, 1, 2 times tiny, and dividing gives -0.5 and -1.
  const RealOf<T> tiny = safe_minimum<T> / 1024;
  const T column[] = {T(tiny), T(-2 * tiny), T(2 * tiny)};
  Lu lu(Dense<T>(3, 1, [&](Index i, Index) { return column[i]; }));
  EXPECT_EQ(lu.ipiv[0], 2);
  EXPECT_EQ(lu.factors(1, 0), T(-0.5));
  EXPECT_EQ(lu.factors(2, 0), T(-1));
}

/// A panel no wider than the sub-panels of the unblocked routine is that routine's one call.
TYPED_TEST(DenseLu, FactorsANarrowPanelAsTheUnblockedRoutineDoes) {
  using T = TypeParam;
  ScopedThreads one(1);
  // The limit is read from the plan, so the widest case follows the width chosen for the processor
  // running the test.
  const Index widest = getrf_plan<T>(1, processor().processor_class, true, 1, 1).blocks.back();
  for (Index n : std::initializer_list<Index>{3, 8, 13, widest}) {
    SCOPED_TRACE(n);
    Random random;
    const Dense<T> a = random_matrix<T>(n + 7, n, random);
    const Lu lu(a);
    Dense<T> expected = a;
    std::vector<Index> ipiv(n);
    Index info = -99;
    f77::getf2(n + 7, n, expected.data(), expected.ld(), ipiv.data(), info);
    EXPECT_EQ(lu.info, info);
    EXPECT_TRUE(same_bits(lu.factors, expected));
    EXPECT_TRUE(std::ranges::equal(std::span(lu.ipiv.data(), n), ipiv));
  }
}

TEST(LuProgress, EveryThreadReportsEveryStep) {
  using Steps = std::vector<std::pair<Index, Index>>;
  // Static storage lets the hook use this without a capture. Each thread appends only to its own
  // list, so no lock is needed.
  static std::array<Steps, 3> reported;
  ScopedThreads threads(3);
  Random random;
  Dense<Complex64> a = random_matrix<Complex64>(100, 300, random);
  Index ipiv[100];
  // The stage advances by the width of the panel just finished: -200 + 64 = -136, then -136 + 36 =
  // -100.
  getrf<Complex64>(a, ipiv, [](const LuProgress& progress) {
    reported.at(progress.thread).emplace_back(progress.stage, progress.percent);
    return lu_progress_hook(progress);
  });
  // Panels of 64 and 36 columns, and a step that only applies the second.
  for (Steps& steps : reported)
    EXPECT_EQ(std::exchange(steps, {}), (Steps{{-200, 89}, {-136, 100}, {-100, 100}}));
}

/// A matrix that one thread factors in one panel takes the short way, which still reports its step.
TEST(LuProgress, OnePanelOnOneThreadReportsItsStep) {
  static std::vector<std::pair<Index, Index>> reported;
  ScopedThreads threads(1);
  Random random;
  for (auto [m, n] : {std::pair<Index, Index>{20, 20}, {30, 20}}) {
    Dense<double> a = random_matrix<double>(m, n, random);
    std::vector<Index> ipiv(n);
    getrf<double>(a, ipiv.data(), [](const LuProgress& progress) {
      EXPECT_EQ(progress.threads, 1);
      reported.emplace_back(progress.stage, progress.percent);
      return lu_progress_hook(progress);
    });
    // Exchanging empties the list, so the second shape does not see the first one's step.
    EXPECT_EQ(std::exchange(reported, {}), (std::vector<std::pair<Index, Index>>{{0, 100}}));
  }
}

TYPED_TEST(DenseLu, SolvesWithItsFactors) {
  using T = TypeParam;
  for (auto [n, nrhs] : {std::pair<Index, Index>{1, 2}, {130, 1}, {130, 37}, {600, 5}}) {
    Random random;
    const Dense<T> a = random_matrix<T>(n, n, random);
    const Lu lu(a);
    // One letter is lower case, so both cases of the option must be accepted.
    for (char trans : {'N', 't', 'C'})
      in_every_setting([&] {
        auto solve = [&](Matrix<T> b) {
          Index info = -99;
          f77::getrs(trans, b.rows(), b.cols(), lu.factors.data(), a.ld(), lu.ipiv.data(), b.data(), b.ld(),
                     info);
          EXPECT_EQ(info, 0);
        };
        EXPECT_TRUE(solves(a, option<Op>(trans), nrhs, solve));
      });
  }
}

TYPED_TEST(DenseLu, SolvesUnderEveryPlan) {
  using T = TypeParam;
  // Passing a plan directly bypasses the usual choice, so these variants all run on one modest
  // system.
  const SolvePlan plans[] = {{3, false, false, 0, false, SwapMode::by_rows},
                             {3, false, true, 47, false, SwapMode::by_pairs},
                             {3, true, true, 30, false},
                             {3, true, true, 30, true}};
  ScopedThreads threads(3);
  Random random;
  const Dense<T> a = random_matrix<T>(141, 141, random);
  const Lu lu(a);
  for (const SolvePlan& plan : plans)
    for (Op op : every_op) {
      auto solve = [&](Matrix<T> b) { getrs(op, lu.factors, lu.ipiv.data(), b, plan); };
      // The pointer difference is the plan's index in the array.
      EXPECT_TRUE(solves(a, op, 25, solve)) << ", plan " << &plan - plans;
    }
}

// The products of a factorisation that find no memory for their buffers sum as with memory.
TYPED_TEST(DenseLu, FactorsWithTheSameBitsWithoutMemory) {
  using T = TypeParam;
  Random random;
  const Dense<T> a = random_matrix<T>(400, 400, random);
  on_threads({1, 3}, [&] {
    // This must be finished before the memory limit below begins, since it is the reference.
    const Lu<T> with_memory(a);
    ScopedMemoryLimit none;
    const Lu<T> without(a);
    EXPECT_TRUE(same_bits(without.factors, with_memory.factors));
    EXPECT_TRUE(std::ranges::equal(without.ipiv, with_memory.ipiv));
    EXPECT_EQ(without.info, with_memory.info);
  });
}

TYPED_TEST(DenseLu, ASmallSystemForksAndAllocatesNothing) {
  using T = TypeParam;
  // Eight threads are on offer, so a count of zero regions shows a choice and not a lack of
  // threads.
  ScopedThreads threads(8);
  Random random;
  Dense<T> a = random_matrix<T>(32, 32, random), b = random_matrix<T>(32, 4, random);
  Index ipiv[32], info;
  // The matrices are built beforehand, so only what the call itself does is counted.
  Footprint taken = footprint([&] { f77::gesv(32, 4, a.data(), a.ld(), ipiv, b.data(), b.ld(), info); });
  EXPECT_EQ(taken.regions, 0);
  EXPECT_EQ(taken.heap_blocks, 0);
}

// Holds its own copy of the matrix because the driver overwrites it when it falls back to double
// precision; callers compare `a` with the original to see which happened.
struct MixedSolve {
  Dense<double> a, x;
  Index iter = -99, info = -99;

  MixedSolve(const Dense<double>& matrix, Matrix<const double> b) : a(matrix), x(b.rows(), b.cols()) {
    const Index n = a.rows(), nrhs = b.cols();
    Guarded<Index> ipiv(n);
    Guarded<double> work(n * nrhs);
    // Room for a single-precision copy of the matrix and of the right-hand sides: 150 · 153 floats
    // for order 150 with three sides.
    Guarded<float> swork(n * (n + nrhs));
    f77::mixed_gesv(n, nrhs, a.data(), a.ld(), ipiv.data(), b.data(), b.ld(), x.data(), x.ld(), work.data(),
                    swork.data(), iter, info);
  }
};

/// The drivers' estimates of the condition, and the singularity that they report, rest on solves that divide
/// by the infinite pivot.
TYPED_TEST(DenseLu, AnInfinitePivotMakesTheMatrixSingularToTheExpertDrivers) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (Index n : {1, 3, 40, 130})
    for (Index k : {Index{0}, n / 2, n - 1})
      for (T d : infinite_divisors<T>()) {
        SCOPED_TRACE(testing::Message() << "order " << n << ", " << d << " at " << k);
        // Symmetric, and positive definite where d is +Inf.
        Dense<T> a(n, n, [&](Index i, Index j) { return i == j ? T(R(4 * n)) : T(R(3 * (i + j) % 5 - 2)); });
        // Off the diagonal the entries lie in -2..2, so a row's sum there is at most 2(n - 1),
        // well below the 4n on the diagonal. The infinite entry is thus the only cause of a
        // singular verdict.
        a(k, k) = d;
        Dense<T> af(n, n), b(n, 1, [](Index i, Index) { return T(R(i % 3 + 1)); }), x(n, 1), work(4 * n, 1);
        std::vector<R> r(n), c(n), ferr(1), berr(1), rwork(2 * n);
        std::vector<Index> ipiv(n), iwork(n);
        // The last workspace is real for complex types and integer for real ones. The two returns
        // have different types, so the choice must be made at compile time.
        auto last_work = [&] {
          if constexpr (is_complex<T>)
            return rwork.data();
          else
            return iwork.data();
        };
        char equed = 'N';
        R rcond = -1;
        Index info = -99;
        f77::gesvx('N', 'N', n, 1, a.data(), a.ld(), af.data(), af.ld(), ipiv.data(), equed, r.data(),
                   c.data(), b.data(), b.ld(), x.data(), x.ld(), rcond, ferr.data(), berr.data(), work.data(),
                   last_work(), info);
        // A zero pivot would give info in 1..n; n + 1 means that the factorisation finished but
        // the condition estimate calls the matrix singular.
        EXPECT_EQ(info, n + 1) << "xGESVX";
        EXPECT_EQ(rcond, 0) << "xGESVX";
        if (d != T(INFINITY)) continue;
        // Reset, or the values left by the first driver could satisfy the checks on the second.
        rcond = -1;
        info = -99;
        f77::posvx('N', 'L', n, 1, a.data(), a.ld(), af.data(), af.ld(), equed, r.data(), b.data(), b.ld(),
                   x.data(), x.ld(), rcond, ferr.data(), berr.data(), work.data(), last_work(), info);
        EXPECT_EQ(info, n + 1) << "xPOSVX";
        EXPECT_EQ(rcond, 0) << "xPOSVX";
      }
}

TEST(Dsgesv, RefinesToDoublePrecisionAndLeavesTheMatrix) {
  Random random;
  const Dense<double> a = random_matrix<double>(150, 150, random);
  auto solved_well = [&](bool in_double) {
    return solves(a, Op::none, 3, [&](Matrix<double> b) {
      MixedSolve solved(a, b);
      // Here -1 marks the fallback to double precision, and a positive count is the number of
      // refinement steps.
      EXPECT_TRUE(in_double ? solved.iter == -1 : solved.iter > 0 && solved.iter < 5) << solved.iter;
      EXPECT_EQ(bool(same_bits(solved.a, a)), !in_double);
      // `solves` expects the solution in place of the right-hand side.
      copy(solved.x, b);
    });
  };
  on_threads({1, 3}, [&] { EXPECT_TRUE(solved_well(false)); });
  // With no right-hand sides there is nothing to refine, so the count is zero.
  EXPECT_EQ(MixedSolve(a, Dense<double>(150, 0)).iter, 0);
  // Lasts to the end of the test, so the case without memory has to come last.
  ScopedMemoryLimit no_memory;
  EXPECT_TRUE(solved_well(true));
}

TEST(Dsgesv, SaysWhyItWorkedInDoublePrecision) {
  // `info` defaults to 0, so only the singular case states one.
  struct Case {
    double diagonal[2], b;
    Index iter, info = 0;
  };
  // Single precision ends near 3.4e38, so 1e50 cannot be converted, and 1e20 / 1e-20 = 1e40 does
  // not fit although both operands do. A diagonal entry of 1e-60 becomes a zero pivot in single
  // precision but not in double, so info stays 0; a true zero fails in both and reports column 2.
  const Case cases[] = {{{1, 2}, 3, 0},       {{1e50, 1e50}, 1, -2},
                        {{1, 1}, 1e50, -2},   {{1e-20, 1e-20}, 1e20, -2},  // only the solution overflows
                        {{1, 1e-8}, 1, -3},   {{1, 1e-60}, 1, -3},
                        {{1, 1}, 1e-60, -31},  // every residual underflows
                        {{1, 0}, 1, -3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    MixedSolve solved({2, 2, [&](Index i, Index j) { return i == j ? c.diagonal[i] : 0; }},
                      Dense<double>(2, 1, [&](Index, Index) { return c.b; }));
    EXPECT_EQ(solved.iter, c.iter);
    EXPECT_EQ(solved.info, c.info);
    // The matrix is diagonal, so each unknown is one quotient. The loop is skipped when info is
    // set, as the singular case has no solution to compare.
    for (Index i = 0; i < 2 && c.info == 0; ++i) EXPECT_DOUBLE_EQ(solved.x(i, 0), c.b / c.diagonal[i]);
  }
}

}  // namespace
}  // namespace vorn::test
