// The routines that refinement is made of, called directly.
#include "f77/general.h"
#include "xblas/problem.h"

namespace vorn::test {
namespace {

// These routines take integer codes for their options, not letters: 'N' is refused as an illegal
// first argument below.
constexpr Index none = 111, transpose = 112, upper = 121, lower = 122;

VORN_TYPED_SUITE(Auxiliary, Scalars);

// Each routine computes y := 2·|op(A)|·|x| + 3·|y|, which is summed here entry by entry. The
// comparison asks for equal values, not close ones, which is why the operands are built from
// whole_matrix.
TYPED_TEST(Auxiliary, AbsoluteProductsAgreeInEveryStorage) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index m = 70, n = 67, kl = 5, ku = 2;
  Random random;
  const Dense<T> whole = whole_matrix<T>(m, m, random), x = whole_matrix<T>(1, m, random);
  const Dense<R> y = whole_matrix<R>(1, m, random);
  // `call` takes x forwards and y backwards.
  auto check = [&](Operand<T> a, auto call) {
    Dense<R> got(1, a.rows(), y), expected(1, a.rows());
    for (Index i = 0; i < a.rows(); ++i) {
      R sum = 0;
      for (Index j = 0; j < a.cols(); ++j) sum += abs1(a(i, j)) * abs1(x(0, j));
      // A negative increment starts at the far end of y, so the result of row i lands in column
      // rows - 1 - i: with 70 rows, row 0 goes to column 69.
      expected(0, a.rows() - 1 - i) = 2 * sum + 3 * std::abs(y(0, a.rows() - 1 - i));
    }
    call(x.data(), x.ld(), R(3), got.data(), -got.ld());
    EXPECT_TRUE(same_values(got, expected));
  };
  const Dense<T> a(m, n, [&](Index i, Index j) { return i - j <= kl && j - i <= ku ? whole(i, j) : T(0); });
  const Dense<T> ab = banded(a, kl, ku);
  for (Index trans : {none, transpose}) {
    const Operand<T> op_a(a, xblas::op_from_code(trans));
    // The pack `rest` holds x, its increment, the factor 3, y and its increment, the arguments
    // that end each of these calls.
    check(op_a, [&](auto... rest) { f77::la_geamv(trans, m, n, R(2), a.data(), a.ld(), rest...); });
    check(op_a, [&](auto... rest) { f77::la_gbamv(trans, m, n, kl, ku, R(2), ab.data(), ab.ld(), rest...); });
  }
  const Dense<T> full(m, m, [&](Index i, Index j) { return whole(min(i, j), max(i, j)); });
  for (Index uplo : {upper, lower}) {
    const Dense<T> half = triangle(xblas::uplo_from_code(uplo), full);
    // The symmetric and the Hermitian routine are held to the same matrix, because conjugating an
    // entry does not change its absolute value.
    check(full, [&](auto... rest) { f77::la_syamv(uplo, m, R(2), half.data(), half.ld(), rest...); });
    if constexpr (is_complex<T>)
      check(full, [&](auto... rest) { f77::la_heamv(uplo, m, R(2), half.data(), half.ld(), rest...); });
  }
}

TYPED_TEST(Auxiliary, AbsoluteProductsTellAnUnderflowFromAZero) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr R tiny = safe_minimum<T>;
  // In row 0 the product tiny·tiny underflows although neither factor is zero, so the result is
  // lifted to 2·tiny. Row 1 has a true zero and stays 0. Row 2 gives -tiny and is moved away from
  // zero by 2·tiny, to -3·tiny.
  const T a[] = {tiny, 0, 1}, x = tiny;
  // With a factor of 0 for y its old contents must not be read; a NaN here would show up in the
  // result.
  std::array<R, 3> y{NAN, NAN, NAN};
  f77::la_geamv(none, 3, 1, R(-1), a, 3, &x, 1, R(0), y.data(), 1);
  EXPECT_EQ(y, (std::array<R, 3>{2 * tiny, 0, -3 * tiny}));
  // With the factors 0 and 1 y must come back as it was, without another push away from zero.
  f77::la_geamv(none, 3, 1, R(0), a, 3, &x, 1, R(1), y.data(), 1);
  EXPECT_EQ(y[2], -3 * tiny);
}

TYPED_TEST(Auxiliary, AbsoluteProductsReportUnderTheirNames) {
  using T = TypeParam;
  T a[4] = {};
  RealOf<T> y[2] = {}, one = 1;
  EXPECT_EQ(reported([&] { f77::la_geamv('N', 1, 1, one, a, 1, a, 1, one, y, 1); }),
            illegal<T>("LA_GEAMV ", 1));
  EXPECT_EQ(reported([&] { f77::la_gbamv(none, 1, 1, 0, 0, one, a, 1, a, 1, one, y, 0); }),
            illegal<T>("LA_GBAMV ", 13));
  // With a single column ku = 1 reaches outside the matrix. The complex routines refuse this and
  // the real ones accept it.
  EXPECT_EQ(reported([&] { f77::la_gbamv(none, 2, 1, 1, 1, one, a, 3, a, 1, one, y, 1); }),
            is_complex<T> ? illegal<T>("LA_GBAMV ", 5) : Report{});
  EXPECT_EQ(reported([&] { f77::la_syamv(upper, 2, one, a, 1, a, 1, one, y, 1); }),
            (std::same_as<T, Complex64> ? Report{"DSYMV ", 5} : illegal<T>("LA_SYAMV ", 5)));
  if constexpr (is_complex<T>) {
    EXPECT_EQ(reported([&] { f77::la_heamv(lower, 1, one, a, 1, a, 0, one, y, 1); }),
              illegal<T>("LA_HEAMV ", 7));
  }
}

// The backward error of a column is the largest (|res| + 5·safe_minimum) / ayb, where 5 is the
// second argument plus one. Column 0 skips its 9 because ayb is 0 there. Column 1 gives (4 + 2) /
// 2 = 3 in complex and 4 / 2 = 2 in real arithmetic. In column 2 the NaN comes first and must
// survive the finite row after it.
TYPED_TEST(Auxiliary, BackwardErrorsSkipZeroRowsAndKeepANaN) {
  using T = TypeParam;
  using R = RealOf<T>;
  const T res[] = {0, 9, 1, scalar<T>(-4, 2), nan<T>, 1};
  const R ayb[] = {1, 0, 2, 2, 1, 1};
  R berr[3];
  f77::la_lin_berr(2, 4, 3, res, ayb, berr);
  EXPECT_EQ(berr[0], 5 * safe_minimum<T>);
  EXPECT_EQ(berr[1], is_complex<T> ? 3 : 2);
  EXPECT_TRUE(is_nan(berr[2]));
}

TYPED_TEST(Auxiliary, TailsGatherWhatHeadsCannotHold) {
  using T = TypeParam;
  // Adding 2^-60 to 1, or 1 to the largest finite number, leaves the head unchanged, so both
  // additions must end up in the tail. Doubling the second head at any step would overflow.
  constexpr double huge = std::numeric_limits<RealOf<T>>::max(), small = 0x1p-60;
  const std::array<T, 2> before{scalar<T>(1, -1), scalar<T>(huge, -huge)}, w{scalar<T>(small, small), T(1)};
  std::array<T, 2> head = before, tail{T(0), T(0)};
  for (int k = 0; k < 2; ++k) f77::la_wwaddw(2, head.data(), tail.data(), w.data());
  EXPECT_EQ(head, before);
  EXPECT_EQ(tail, (std::array<T, 2>{w[0] + w[0], T(2)}));
}

TYPED_TEST(Auxiliary, ScalesRows) {
  using T = TypeParam;
  // The comparison is by bits, so larscl2 has to divide: multiplying by a rounded 1/3 can differ
  // in the last place.
  const RealOf<T> d[] = {3, -0.7};
  const Dense<T> before(2, 3, [](Index i, Index j) { return scalar<T>(5 + j, i); });
  Dense<T> times = before, over = before;
  f77::lascl2(2, 3, d, times.data(), times.ld());
  f77::larscl2(2, 3, d, over.data(), over.ld());
  EXPECT_TRUE(same_bits(times, Dense<T>(2, 3, [&](Index i, Index j) { return before(i, j) * d[i]; })));
  EXPECT_TRUE(same_bits(over, Dense<T>(2, 3, [&](Index i, Index j) { return before(i, j) / d[i]; })));
}

/// The estimate for op(A)·diag(d)^mode from the public routine of the problem's kind.
template <Scalar T>
RealOf<T> estimated_rcond(Problem<T>& p, Index mode, const RealOf<T>* d, Index& info) {
  // Real routines take the mode itself. Complex ones are split in two: the _X form multiplies by a
  // complex vector and serves mode 1, while the _C form takes a real vector and a flag, and serves
  // modes 0 and -1. The matrix must have been factored, since af and ipiv are read. Kinds not
  // picked out by a test fall through to the band routine.
  const char o = p.variant.option;
  const T *a = p.a.data(), *af = p.af.data();
  const Index n = p.n, lda = p.lda, ldaf = p.ldaf, *ipiv = p.ipiv.data();
  T* work = p.work.data();
  auto* second = p.second_work.data();
  if constexpr (!is_complex<T>) {
    if (p.is(Kind::general))
      return f77::la_gercond(o, n, a, lda, af, ldaf, ipiv, mode, d, info, work, second);
    if (p.is(Kind::definite)) return f77::la_porcond(o, n, a, lda, af, ldaf, mode, d, info, work, second);
    if (p.is(Kind::symmetric))
      return f77::la_syrcond(o, n, a, lda, af, ldaf, ipiv, mode, d, info, work, second);
    return f77::la_gbrcond(o, n, p.kl, p.ku, a, lda, af, ldaf, ipiv, mode, d, info, work, second);
  } else if (mode == 1) {
    // The length comes from x and not from p.n, which the tests set to 0 and to -1 before calling
    // this.
    const std::vector<T> values(d, d + p.x.rows());
    const T* x = values.data();
    if (p.is(Kind::general)) return f77::la_gercond_x(o, n, a, lda, af, ldaf, ipiv, x, info, work, second);
    if (p.is(Kind::definite)) return f77::la_porcond_x(o, n, a, lda, af, ldaf, x, info, work, second);
    if (p.is(Kind::symmetric)) return f77::la_syrcond_x(o, n, a, lda, af, ldaf, ipiv, x, info, work, second);
    if (p.is(Kind::hermitian)) return f77::la_hercond_x(o, n, a, lda, af, ldaf, ipiv, x, info, work, second);
    return f77::la_gbrcond_x(o, n, p.kl, p.ku, a, lda, af, ldaf, ipiv, x, info, work, second);
  } else {
    const bool on = mode != 0;
    if (p.is(Kind::general))
      return f77::la_gercond_c(o, n, a, lda, af, ldaf, ipiv, d, on, info, work, second);
    if (p.is(Kind::definite)) return f77::la_porcond_c(o, n, a, lda, af, ldaf, d, on, info, work, second);
    if (p.is(Kind::symmetric))
      return f77::la_syrcond_c(o, n, a, lda, af, ldaf, ipiv, d, on, info, work, second);
    if (p.is(Kind::hermitian))
      return f77::la_hercond_c(o, n, a, lda, af, ldaf, ipiv, d, on, info, work, second);
    return f77::la_gbrcond_c(o, n, p.kl, p.ku, a, lda, af, ldaf, ipiv, d, on, info, work, second);
  }
}

/// 1 / ‖ |M⁻¹|·|M| ‖∞, from the inverse.
template <Scalar T>
double true_rcond(const Dense<T>& m) {
  const Index n = m.rows();
  // gesv overwrites both arrays, so it works on a copy of m and turns the identity into the
  // inverse.
  Dense<T> factors = m, inverse = identity<T>(n);
  std::vector<Index> ipiv(n);
  Index info;
  f77::gesv(n, n, factors.data(), factors.ld(), ipiv.data(), inverse.data(), inverse.ld(), info);
  double largest = 0;
  for (Index i = 0; i < n; ++i) {
    double sum = 0;
    for (Index k = 0; k < n; ++k)
      for (Index j = 0; j < n; ++j) sum += magnitude(inverse(i, k)) * magnitude(m(k, j));
    largest = std::max(largest, sum);
  }
  return 1 / largest;
}

// The inverse of this matrix has no cancellation of signs, so the estimator finds its norm exactly.
TYPED_TEST(Auxiliary, ConditionEstimatesAreSkeelsNumbers) {
  using T = TypeParam;
  constexpr Index n = 5;
  const RealOf<T> d[n] = {1, 8, 0.5, 3, 20};
  for_each_variant<T>([&](Variant v) {
    // The diagonal runs from 6 to 18 and outweighs the other entries of its row. The -4 below it
    // makes the matrix unsymmetric where the kind allows that, so that op(A) matters.
    const Dense<T> a(n, n, [&](Index i, Index j) {
      return i == j ? 6 + 3 * i : j == i + 1 ? -1 : i == j + 1 ? (v.mirrored() ? -1 : -4) : 0;
    });
    Problem<T> p(v, a, whole_solution<T>(n, 1), {{1, 2}});
    p.plain_solve();
    // The odd start value shows that the routine itself sets info to 0.
    Index info = 99;
    for (Index mode : {-1, 0, 1}) {
      const Dense<T> scaled(
          n, n, [&](Index i, Index j) { return Operand<T>(a, v.op())(i, j) * T(std::pow(d[j], mode)); });
      EXPECT_NEAR(estimated_rcond(p, mode, d, info) / true_rcond(scaled), 1, 100 * unit_roundoff<T>) << mode;
      EXPECT_EQ(info, 0);
    }

    auto expect_report = [&](Index position) {
      // Mode 1 is used, so the complex routines report under their _X names. An illegal argument
      // gives the estimate 0.
      EXPECT_EQ(reported([&] { EXPECT_EQ(estimated_rcond(p, 1, d, info), 0); }),
                illegal<T>("LA_" + v.letters() + (is_complex<T> ? "RCOND_X" : "RCOND"), position));
      EXPECT_EQ(info, -position);
    };
    p.n = 0;
    EXPECT_EQ(estimated_rcond(p, 0, d, info), 1);
    // Even for n = 0 the leading dimension must be at least 1. The real definite routine is left
    // out, as no report is expected of it. Band routines have kl and ku ahead of it, which moves
    // its position from 6 to 8.
    p.ldaf = 0;
    if (is_complex<T> || v.kind != Kind::definite) expect_report(v.kind == Kind::band ? 8 : 6);
    // Now ku = 2 exceeds n - 1 = 1, and position 4 is reported ahead of ldaf, which is still 0.
    p.n = 2;
    if (is_complex<T> && v.kind == Kind::band) expect_report(4);
    p.n = -1;
    expect_report(2);
  });
}

TYPED_TEST(Auxiliary, PivotGrowthComparesTheColumnsThatCount) {
  using T = TypeParam;
  using R = RealOf<T>;
  auto matrix = [](std::array<R, 9> by_rows) {
    return Dense<T>(3, 3, [&](Index i, Index j) { return by_rows[3 * i + j]; });
  };
  // Growth is the smallest ratio, over the columns, of the largest entry of A to the largest of
  // its factor. For U the columns give 2/2, 4/16 and 8/128. The NaN is passed over, and 99 and 50
  // lie below the diagonal and do not count.
  const Dense<T> a = matrix({1, 2, 0, 2, -4, 1, 0, 1, 8}), af = matrix({2, NAN, 128, 99, -16, 4, 0, 50, 64});
  EXPECT_EQ(f77::la_gerpvgrw(3, 3, a.data(), a.ld(), af.data(), af.ld()), R(8) / 128);
  EXPECT_EQ(f77::la_gerpvgrw(3, 2, a.data(), a.ld(), af.data(), af.ld()), R(4) / 16);
  const Dense<T> ab = banded(a, 1, 1), afb = banded(af, 1, 2);
  // The 128 lies two places above the diagonal, beyond ku = 1, so the last column gives 8/64.
  EXPECT_EQ(f77::la_gbrpvgrw(3, 1, 1, 3, ab.data(), ab.ld(), afb.data(), afb.ld()), R(8) / 64);

  Guarded<R> work(6);
  EXPECT_EQ(f77::la_porpvgrw('u', 3, a.data(), a.ld(), af.data(), af.ld(), work.data()), R(8) / 128);
  // A letter other than U means the lower triangle, where column 0 of the factor holds the 99.
  EXPECT_EQ(f77::la_porpvgrw('x', 2, a.data(), a.ld(), af.data(), af.ld(), work.data()), R(2) / 99);

  auto indefinite = [&](char uplo, Index info, std::array<Index, 3> ipiv, std::array<R, 6> maxima) {
    const R growth =
        f77::la_syrpvgrw(uplo, 3, info, a.data(), a.ld(), af.data(), af.ld(), ipiv.data(), work.data());
    // The first half of the workspace ends up with the column maxima of the factor, the second
    // half with those of the whole symmetric A.
    EXPECT_TRUE(std::ranges::equal(work, maxima)) << uplo << info;
    return growth;
  };
  EXPECT_EQ(indefinite('L', 0, {-3, -3, 3}, {99, 50, 64, 2, 4, 8}), R(2) / 99);
  // A factorisation that stopped at column 1 has only that column of the factor counted; the other
  // maxima stay 0.
  EXPECT_EQ(indefinite('L', 1, {3, 2, 3}, {99, 0, 0, 2, 4, 8}), R(2) / 99);
  EXPECT_EQ(indefinite('U', 0, {1, -1, -1}, {2, 16, 128, 2, 4, 8}), R(8) / 128);
  // With info = 3 column 0 of the factor is not counted, and the maxima of A stay in interchanged
  // order, 8, 2, 4. The smallest ratio is then 4/128.
  EXPECT_EQ(indefinite('U', 3, {1, -1, -1}, {0, 16, 128, 8, 2, 4}), R(4) / 128);
}

}  // namespace
}  // namespace vorn::test
