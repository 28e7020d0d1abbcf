// xGEMV and the rank-one updates.
#include "blas/vectors.h"
#include "f77/blas2.h"
#include "frame/threads.h"
#include "support/guard_page.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Gemv, Scalars);
VORN_TYPED_SUITE(Ger, Scalars);

template <Scalar T>
void gemv(char trans, T alpha, Dense<T>& a, StridedArray<T>& x, T beta, StridedArray<T>& y) {
  f77::gemv(trans, a.rows(), a.cols(), alpha, a.data(), a.ld(), x.data(), x.inc(), beta, y.data(), y.inc());
}

template <Scalar T>
void ger(bool conjugate, Index m, Index n, T alpha, T* x, Index incx, T* y, Index incy, T* a, Index lda) {
  // Real types ignore `conjugate`, so callers can loop over both values for every scalar type.
  if constexpr (is_complex<T>) {
    if (conjugate) return f77::gerc(m, n, alpha, x, incx, y, incy, a, lda);
    f77::geru(m, n, alpha, x, incx, y, incy, a, lda);
  } else {
    f77::ger(m, n, alpha, x, incx, y, incy, a, lda);
  }
}

/// The panel of four, two or one that column j belongs to.
Range panel_of(Index j, Range share) {
  // Panels are counted from the start of the share, not of the matrix. A share of 7 columns
  // starting at 0 splits into 0 to 3, 4 to 5, and 6 alone.
  Index k = j - share.first, n = share.size(), width = k < n / 4 * 4 ? 4 : k < n / 2 * 2 ? 2 : 1;
  return {j - k % width, j - k % width + width};
}

/// y + Σ p(j) in the order of row i.
template <Scalar T>
T row_model(T y, Index i, Range share, Index n, auto p) {
  // Decides which rows group their columns by four. Double rows always do, float rows only past
  // the last whole four rows of the share, complex rows never. In a float share of 7 rows, rows 0
  // to 3 add column by column and rows 4 to 6 use the grouping.
  bool odd_columns_last = !is_complex<T> && (!is_single<T> || i - share.first >= share.size() / 4 * 4);
  Index j = 0;
  // Columns 0 and 2 are added to each other before they meet y, then 1 and 3 follow singly. Up to
  // three columns left over are added one at a time below.
  for (; odd_columns_last && j + 4 <= n; j += 4) y = (((p(j) + p(j + 2)) + y) + p(j + 1)) + p(j + 3);
  for (; j < n; ++j) y += p(j);
  return y;
}

/// Σ p(i) in the order of a column in a panel of this width, wherever the arrays lie.
template <Scalar T>
T column_model(Index m, Index width, auto p) {
  std::vector<T> s(8, T(0));
  Index i = 0;
  // Terms are dealt to partial sums in a way that depends on type and panel width; combinations
  // not named here add everything in order. For 12 doubles in a panel of width 1, terms 0 to 7 go
  // to the eight sums and 8 to 11 wait for the last loop. At width 2 or 4 all 12 alternate between
  // two sums.
  if (std::same_as<T, double>) {
    Index lanes = width == 1 ? 8 : 2;
    for (; m >= lanes && i < m / lanes * lanes; ++i) s[i % lanes] += p(i);
  } else if (std::same_as<T, Complex32> && width == 2) {
    for (; i < m / 8 * 8; ++i) s[i / 4 % 2] += p(i);
  } else if (std::same_as<T, Complex32> && width == 1) {
    // Four terms are first added to each other and then join a partial sum as one, unlike in the
    // panel of two above, where each term joins by itself.
    for (; i < m / 16 * 16; i += 4) s[i / 4 % 2] += p(i) + p(i + 1) + p(i + 2) + p(i + 3);
  }
  // Partial sums that got no terms are still 0 and leave the value as it is, so one folding order
  // serves all the cases above.
  T sum = ((s[0] + s[2]) + (s[4] + s[6])) + ((s[1] + s[3]) + (s[5] + s[7]));
  for (; i < m; ++i) sum += p(i);
  return sum;
}

/// With `zero_beta`, beta is 0 and y is NaN, which must not be read: each sum then starts from +0.
template <Scalar T>
testing::AssertionResult follows_model(char trans, Index m, Index n, Index shares, Random& random,
                                       bool zero_beta = false) {
  const T alpha = random.uniform<T>(), beta = zero_beta ? T(0) : random.uniform<T>();
  auto a = random_matrix<T>(m, n, random);
  // Displacing x for every m divisible by 3 shows that the order of addition does not depend on
  // where x lies.
  auto x = random_vector<T>(trans == 'N' ? n : m, 1, random, m % 3 == 0 ? 8 : 0);
  auto y = random_vector<T>(trans == 'N' ? m : n, 1, random);
  for (Index k = 0; zero_beta && k < y.size(); ++k) y[k] = nan<T>;
  // With `zero_beta` this copy holds NaN too, but the shares together cover y, so each element is
  // replaced by a model value below.
  auto expected = y;
  for (Index rank = 0; rank < shares; ++rank) {
    // Row groups and panels start afresh in each share, so the model matches bit for bit only if
    // `shares` is the number the routine itself cuts.
    Range share = thread_partition(shares, rank, {0, y.size()});
    for (Index k = share.first; k < share.end; ++k) {
      if (trans == 'N') {
        // Untransposed, beta * y is where the sum starts and alpha is multiplied into x first.
        // Transposed, alpha multiplies the finished sum and beta * y is added last. The two round
        // differently, so they need separate models.
        T start = zero_beta ? T(0) : beta * y[k];
        expected[k] = row_model(start, k, share, n, [&](Index j) { return a(k, j) * (alpha * x[j]); });
        continue;
      }
      Range panel = panel_of(k, share);
      T sum =
          column_model<T>(m, panel.size(), [&](Index i) { return conj_if(trans == 'C', a(i, k)) * x[i]; });
      expected[k] = zero_beta ? alpha * sum : alpha * sum + beta * y[k];
    }
  }
  gemv(trans, alpha, a, x, beta, y);
  return same_bits(y.memory(), expected.memory())
         << " in " << trans << ", " << m << " by " << n << (zero_beta ? ", beta 0" : "");
}

TYPED_TEST(Gemv, AddsInItsFixedOrder) {
  Random random;
  on_each_processor({1}, [&] {
    // 19 columns make four panels of four, one of two and one of one; 42 rows leave a remainder
    // after groups of 8 and of 16.
    for (bool zero_beta : {false, true})
      for (char trans : {'N', 'T', 'C'})
        for (Index m : {1, 2, 3, 7, 8, 9, 12, 15, 16, 31, 42})
          for (Index n : {1, 2, 3, 4, 7, 8, 15, 19, 40})
            ASSERT_TRUE(follows_model<TypeParam>(trans, m, n, 1, random, zero_beta));
  });
}

TYPED_TEST(Gemv, StartsEachSumFromPlusZeroWhenBetaIsZero) {
  using T = TypeParam;
  // Every product is -0, so a sum comes out -0 unless it starts from +0; y is NaN and must not be read.
  const T minus_zero = scalar<T>(-0.0, 0.0), one = 1;
  on_each_processor({1}, [&] {
    for (char trans : {'N', 'T'})
      for (Index inc : {1, -2})
        for (Index m : {1, 3, 8, 17})
          for (Index n : {1, 2, 3, 5, 9}) {
            Dense<T> a(m, n, [=](Index, Index) { return minus_zero; });
            StridedArray<T> x(trans == 'N' ? n : m, 1, [=] { return one; }),
                y(trans == 'N' ? m : n, inc, [] { return nan<T>; }), expected = y;
            for (Index k = 0; k < y.size(); ++k) expected[k] = 0;
            gemv(trans, one, a, x, T(0), y);
            ASSERT_TRUE(same_bits(y.memory(), expected.memory())) << trans << ", " << m << " by " << n;
          }
  });
}

TYPED_TEST(Gemv, ReadsNothingPastTheMatrixOrTheVector) {
  using T = TypeParam;
  Random random;
  on_each_processor({1}, [&] {
    for (char trans : {'T', 'C'})
      for (Index m : {8, 9, 10, 17})
        for (Index n : {2, 4, 5, 16}) {
          Dense<T> a(m, n, [&](Index, Index) { return random.uniform<T>(); });
          // Passed with a leading dimension of m, this copy has no spare rows behind its last
          // column, so a read past the last element leaves the array. The ordinary copy `a`
          // supplies the expected bits.
          BeforeGuardPage<T> a_at_end(m, n, [&](Index i, Index j) { return a(i, j); });
          BeforeGuardPage<T> x(m, 1, [&](Index, Index) { return random.uniform<T>(); });
          std::vector<T> y(n), expected(n);
          const T alpha = random.uniform<T>(), beta = 0;
          f77::gemv(trans, m, n, alpha, a.data(), a.ld(), x.data(), 1, beta, expected.data(), 1);
          f77::gemv(trans, m, n, alpha, a_at_end.data(), m, x.data(), 1, beta, y.data(), 1);
          ASSERT_TRUE(same_bits(Matrix<T>(y.data(), n, 1), Matrix<T>(expected.data(), n, 1)))
              << trans << ", " << m << " by " << n;
        }
  });
}

TYPED_TEST(Gemv, CutsOneShareForEvery5000Elements) {
  Random random;
  ScopedThreads threads(3);
  // 101 * 99 = 9999 elements still make one share, 10000 make two and 15125 three. 335 * 331 would
  // be enough for 22, but there are only three threads.
  for (char trans : {'N', 'C'})
    for (auto [m, n, shares] : {std::tuple{101, 99, 1}, {100, 100, 2}, {125, 121, 3}, {335, 331, 3}})
      for (bool zero_beta : {false, true})
        EXPECT_TRUE(follows_model<TypeParam>(trans, m, n, shares, random, zero_beta));
}

/// Runs `check(m, n, incx, incy)` at threaded sizes, with vectors to stage on the stack and on the heap, and
/// again without memory for them.
void on_large_strided_problems(const std::function<void(Index, Index, Index, Index)>& check) {
  // Each shape has more than 100000 elements, enough to give even eight threads a full share of
  // 5000.
  auto all_shapes = [&] {
    check(2051, 53, -2, 3);
    check(5, 21001, 3, -1);
    check(333, 335, 1, 1);
  };
  on_threads({1, 3, 8}, all_shapes);
  // The limit lasts until the function returns, so it must come after the runs that are allowed
  // memory.
  ScopedMemoryLimit no_memory;
  on_threads({3}, all_shapes);
}

TYPED_TEST(Gemv, IsExactOnWholeNumbers) {
  using T = TypeParam;
  Random random;
  const T alpha = scalar<T>(2, -1);
  // Sums of small whole numbers are exact in any order, so one plain model serves every thread
  // count, with and without staging.
  on_large_strided_problems([&](Index m, Index n, Index incx, Index incy) {
    auto a = whole_matrix<T>(m, n, random);
    // A beta of 0 meets a y of NaN, which it must not read.
    for (T beta : {scalar<T>(-3, 1), T(0)})
      for (char trans : {'n', 't', 'c'}) {
        Operand<T> op_a{a, option<Op>(trans)};
        auto x = whole_vector<T>(op_a.cols(), incx, random, sizeof(RealOf<T>));
        auto y = whole_vector<T>(op_a.rows(), incy, random, sizeof(RealOf<T>)), expected = y;
        for (Index i = 0; i < y.size(); ++i) {
          // `expected` was copied before this and scales its own elements, so the NaN goes only to
          // the y that the routine receives.
          if (beta == T(0)) y[i] = nan<T>;
          expected[i] = beta == T(0) ? T(0) : beta * expected[i];
          for (Index j = 0; j < x.size(); ++j) expected[i] += alpha * op_a(i, j) * x[j];
        }
        gemv(trans, alpha, a, x, beta, y);
        ASSERT_TRUE(same_values(y.memory(), expected.memory()))
            << trans << ", " << m << " by " << n << ", beta " << beta;
      }
  });
}

TYPED_TEST(Gemv, IgnoresWhatAZeroScalarMultipliesButSkipsNoZeroOfX) {
  using T = TypeParam;
  // Sixteen columns fill whole registers of the transposed product's results.
  for (Index cols : {2, 16}) {
    Dense<T> ones(2, cols, [](Index, Index) { return 1; }), nans(2, cols), no_columns(2, 0);
    for (char trans : {'N', 'T'})
      for (Index inc : {1, -2}) {
        auto result = [&](T alpha, Dense<T>& a, T x_value, T beta, T y_value) {
          Index x_size = trans == 'N' ? a.cols() : a.rows(), y_size = trans == 'N' ? a.rows() : a.cols();
          // At least two elements, so that there is a last one to return even when the transposed
          // product of `no_columns` has no results.
          StridedArray<T> x(x_size, inc, [=] { return x_value; }),
              y(std::max<Index>(y_size, 2), inc, [=] { return y_value; });
          gemv(trans, alpha, a, x, beta, y);
          return y[y.size() - 1];
        };
        // Untransposed, a row adds `cols` products of 3; transposed, a column adds two, giving 6.
        EXPECT_EQ(result(1, ones, 3, 0, nan<T>), T(trans == 'N' ? 3 * cols : 6));
        EXPECT_EQ(result(0, nans, 3, 0, nan<T>), T(0));
        EXPECT_EQ(result(0, nans, 3, 2, 5), T(10));
        // Without columns the routine returns before it applies beta, so y keeps its 5 although
        // beta is 0.
        EXPECT_EQ(result(1, no_columns, 3, 0, 5), T(5));
        // A zero in x still multiplies its column: 0 * NaN must reach y.
        EXPECT_TRUE(is_nan(result(1, nans, 0, 1, 5)));
      }
  }
}

TYPED_TEST(Gemv, TakesThreadsAndHeapOnlyWhenLarge) {
  using T = TypeParam;
  Random random;
  ScopedThreads threads(3);
  // 2048 * 4 = 8192 elements fall short of two shares of 5000, so no parallel region opens. y has
  // increment 2, and one row more than 2048 already costs a heap block.
  for (auto [m, n, taken] : {std::tuple{2048, 4, 0}, {2049, 64, 1}}) {
    auto a = whole_matrix<T>(m, n, random);
    auto x = whole_vector<T>(n, 1, random), y = whole_vector<T>(m, 2, random);
    Footprint used = footprint([&] { gemv('N', T(1), a, x, T(1), y); });
    EXPECT_EQ(used.regions, taken);
    EXPECT_EQ(used.heap_blocks, taken);
  }
}

TYPED_TEST(Gemv, ReportsTheFirstIllegalArgument) {
  using T = TypeParam;
  T a = 1, x = 1, y = 7;
  auto call = [&](char trans, Index m, Index n, Index lda, Index incx, Index incy) {
    return reported([&] { f77::gemv(trans, m, n, T(1), &a, lda, &x, incx, T(0), &y, incy); });
  };
  EXPECT_EQ(call('X', -1, 1, 1, 1, 1), illegal<T>("GEMV", 1));
  // m = 0 is legal, while lda and incx are both wrong; the lower argument number, 6 for lda, is
  // the one reported.
  EXPECT_EQ(call('N', 0, 1, 0, 0, 1), illegal<T>("GEMV", 6));
  EXPECT_EQ(call('T', 1, 1, 1, 1, 0), illegal<T>("GEMV", 11));
  EXPECT_EQ(y, T(7));
}

template <Scalar T>
void check_ger(Index m, Index n, Index incx, Index incy) {
  Random random;
  const T alpha = random.uniform<T>();
  auto a = random_matrix<T>(m, n, random);
  auto x = random_vector<T>(m, incx, random, sizeof(RealOf<T>)), y = random_vector<T>(n, incy, random);
  for (bool conjugate : {false, true}) {
    // Computed from `a` before the call updates it in place, so the second pass starts from the
    // first one's result. alpha * y[j] is rounded once per column, then its product with x[i],
    // then the sum; fusing or regrouping any of these would change bits.
    Dense<T> expected(m, n,
                      [&](Index i, Index j) { return a(i, j) + x[i] * (alpha * conj_if(conjugate, y[j])); });
    ger(conjugate, m, n, alpha, x.data(), incx, y.data(), incy, a.data(), a.ld());
    ASSERT_TRUE(same_bits(a, expected)) << m << " by " << n;
  }
}

TYPED_TEST(Ger, RoundsTheMultiplierThenTheProductThenTheSum) {
  on_each_processor({1}, [] { check_ger<TypeParam>(23, 7, 1, -2); });
  on_large_strided_problems(check_ger<TypeParam>);
}

TYPED_TEST(Ger, SkipsAZeroAlphaButNoZeroOfY) {
  using T = TypeParam;
  T a = 1, x = nan<T>, y = 0;
  // The NaN in x must not reach a when alpha is 0; in the second call y is 0, yet x * 0 is NaN and
  // has to arrive.
  ger(false, 1, 1, T(0), &x, 1, &y, 1, &a, 1);
  EXPECT_EQ(a, T(1));
  ger(false, 1, 1, T(1), &x, 1, &y, 1, &a, 1);
  EXPECT_TRUE(is_nan(a));
}

TYPED_TEST(Ger, ReportsUnderItsNameAndTwoBlanks) {
  using T = TypeParam;
  T a = 1, x = 1;
  // Both increments are 0, and incx, argument 5, comes first. The complex name is padded to six
  // characters, the real one is not.
  EXPECT_EQ(reported([&] { ger(true, 1, 1, T(1), &x, 0, &x, 0, &a, 1); }),
            illegal<T>(is_complex<T> ? "GERC  " : "GER", 5));
  EXPECT_EQ(a, T(1));
}

}  // namespace
}  // namespace vorn::test
