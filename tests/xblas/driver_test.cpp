// xxxSVXX and xxxRFSX.
#include <vorn.h>

#include "xblas/problem.h"

namespace vorn::test {
namespace {

// The bounds of one solution: whether it is trusted (1 or 0), the error bound, and the reciprocal
// condition number.
template <Scalar T>
using Row = std::array<RealOf<T>, 3>;

template <Scalar T>
Problem<T> easy_problem(Variant v, Index n = 4, Index nrhs = 2) {
  return Problem<T>::with_solution(v, well_conditioned<T>(v.kind, n), whole_solution<T>(n, nrhs));
}

// The reported bound must be exactly max(10, √n) roundoffs, and the true error must lie within it:
// 10 roundoffs for n = 4, 12 for n = 144. This holds for the normwise and the componentwise error
// of each column.
template <Scalar T>
void expect_full_accuracy(const Problem<T>& p, const Dense<T>& exact) {
  constexpr RealOf<T> eps = unit_roundoff<T>;
  for (Index j = 0; j < p.nrhs; ++j) {
    EXPECT_LE(p.berr[j], 4 * eps);
    for (bool componentwise : {false, true}) {
      auto [trust, bound, rcond] = p.row(componentwise ? p.componentwise : p.normwise, j);
      EXPECT_EQ(trust, 1);
      EXPECT_EQ(bound, std::max<RealOf<T>>(10, std::sqrt(p.n)) * eps);
      EXPECT_GE(rcond, p.n * eps);
      EXPECT_LE(column_error(p.x, exact, j, componentwise), bound);
    }
  }
}

VORN_TYPED_SUITE(ExpertDriver, Scalars);

TYPED_TEST(ExpertDriver, RecoversTheDigitsThatAPlainSolveOfAHilbertSystemLoses) {
  using T = TypeParam;
  for_each_variant<T>([](Variant v) {
    auto p = hilbert_problem<T>(v, hard_order<T>, 2);
    const Dense<T> exact = whole_solution<T>(p.n, p.nrhs);
    // The copy is taken before the plain solve, so that svxx has to factor and solve by itself,
    // whereas rfsx starts from the poor solution.
    auto fresh = p;
    p.plain_solve();
    // This makes sure that the system is hard enough: without it, the accuracy found below would
    // say nothing about refinement.
    EXPECT_GT(relative_error(p.x, exact), is_single<T> ? 300 : 1e9);
    EXPECT_EQ(p.rfsx(), 0);
    expect_full_accuracy(p, exact);
    EXPECT_EQ(fresh.svxx('E'), 0);
    expect_full_accuracy(fresh, exact);
  });
}

TYPED_TEST(ExpertDriver, DistrustsASystemThatIsTooIllConditioned) {
  using T = TypeParam;
  constexpr Index n = is_single<T> ? 6 : 12;
  for_each_variant<T>([=](Variant v) {
    auto p = hilbert_problem<T>(v, n, 3);
    // All three columns fail. While componentwise bounds are asked for, the return value names the
    // last of them, n + 3; without them it names the first, n + 1.
    EXPECT_EQ(p.svxx('N'), n + 3);
    EXPECT_LT(p.rcond, n * unit_roundoff<T>);
    for (Index j = 0; j < 3; ++j)
      for (auto [trust, bound, rcond] : {p.row(p.normwise, j), p.row(p.componentwise, j)})
        EXPECT_TRUE(trust == 0 && bound == 1 && rcond < n * unit_roundoff<T>);

    // The parameters are the kind of refinement, the limit on steps, and whether componentwise
    // bounds are wanted. With 0 for the last, the componentwise row reads as trusted with bound 1
    // and condition 0. 'F' reuses the factors of the call before.
    p.params = {1, 10, 0};
    EXPECT_EQ(p.svxx('F'), n + 1);
    EXPECT_EQ(p.row(p.componentwise, 2), (Row<T>{1, 1, 0}));
    // A 2 is neither yes nor no. Only the Hermitian routines and the symmetric one in Complex32
    // treat it as a yes when they choose the return value.
    p.params = {1, 10, 2};
    const bool reports =
        v.kind == Kind::hermitian || (v.kind == Kind::symmetric && std::same_as<T, Complex32>);
    EXPECT_EQ(p.svxx('F'), reports ? n + 3 : n + 1);
  });
}

TYPED_TEST(ExpertDriver, EquilibratesAndSolvesTheCallersSystem) {
  using T = TypeParam;
  constexpr Index n = 144;
  for_each_variant<T>([=](Variant v) {
    // Odd rows are scaled by 256 and every fifth column by 1/256. Powers of two add no rounding
    // errors. Mirrored kinds use the row scale on both sides, which keeps their symmetry.
    auto row_scale = [](Index i) { return RealOf<T>(1 << (i % 2 * 8)); };
    auto col_scale = [&](Index j) {
      return v.mirrored() ? row_scale(j) : RealOf<T>(j % 5 == 0 ? 0x1p-8 : 1);
    };
    const Dense<T> plain = well_conditioned<T>(v.kind, n), whole = whole_solution<T>(n, 2);
    const Dense<T> a(n, n, [&](Index i, Index j) { return row_scale(i) * plain(i, j) * col_scale(j); });
    // Dividing the solution by the scale of its unknowns cancels that scale in op(A)·x. The
    // unknowns belong to the columns of A, or to its rows when A is transposed.
    const Dense<T> exact(n, 2, [&](Index i, Index j) {
      return whole(i, j) / (v.op() == Op::none ? col_scale(i) : row_scale(i));
    });
    const Dense<T> b = product<T>({a, v.op()}, exact);
    Problem<T> p(v, a, b, {{1, 2}});
    EXPECT_EQ(p.svxx('e'), 0);
    EXPECT_EQ(p.equed, v.mirrored() ? 'Y' : 'B');
    expect_full_accuracy(p, exact);
    // On return b holds the scaled right-hand side. Its entries belong to the rows of op(A), so
    // the factors are r, or c when A is transposed.
    const auto& of_b = v.op() == Op::none ? p.r : p.c;
    EXPECT_TRUE(same_bits(p.b, Dense<T>(n, 2, [&](Index i, Index j) { return b(i, j) * of_b[i]; })));

    // The normwise condition number is that of the caller's columns.
    Problem<T> unscaled(v, a, b, {{1, 2}});
    EXPECT_EQ(unscaled.svxx('N'), 0);
    EXPECT_NEAR(p.row(p.normwise, 0)[2] / unscaled.row(unscaled.normwise, 0)[2], 1, 0.5);
    // Unlike the normwise number, rcond describes the matrix after equilibration and so gains from
    // it.
    EXPECT_GT(p.rcond, 100 * unscaled.rcond);

    // The first call left b scaled, so the caller's b is put back before the factors are used
    // again; a, equed and the scale factors stay as that call left them. The NaNs in x show that
    // the solution is computed anew.
    copy<T>(b, p.b);
    fill<T>(p.x, nan<T>);
    EXPECT_EQ(p.svxx('F'), 0);
    expect_full_accuracy(p, exact);
  });
}

TYPED_TEST(ExpertDriver, StopsAtAZeroPivot) {
  using T = TypeParam;
  for_each_variant<T>([](Variant v) {
    // The second of three pivots is zero, so 2 is returned. Although equilibration is asked for,
    // equed comes back as N.
    Problem<T> p(v, turned<T>(v.kind, 3, [](Index i, Index j) { return i == j && i != 1; }),
                 whole_solution<T>(3, 1));
    EXPECT_EQ(p.svxx('E'), 2);
    EXPECT_EQ(p.equed, 'N');
    EXPECT_EQ(p.rpvgrw, 1);
    // These outputs still hold the NaN they started with, so nothing was written to them.
    EXPECT_TRUE(is_nan(p.rcond) && is_nan(p.x(0, 0)) && is_nan(p.berr[0]) && is_nan(p.normwise[0]));
    if (v.mirrored()) return;
    for (Index i = 0; i < 3; ++i) EXPECT_TRUE(p.r[i] == 1 && p.c[i] == 1);
  });
}

TYPED_TEST(ExpertDriver, NeverCertifiesAColumnThatOverflows) {
  using T = TypeParam;
  // The first unknown of the middle column is big / (1 / big) = big², 1e60 in single and 1e600 in
  // double, and overflows. In the other columns it is big itself, which fits.
  constexpr double big = is_single<T> ? 1e30 : 1e300;
  for_each_variant<T>([=](Variant v) {
    const Dense<T> a = turned<T>(v.kind, 2, [=](Index i, Index j) {
      return i != j ? 0 : i == 0 ? 1 / big : 1;
    });
    Problem<T> p(v, a, Dense<T>(2, 3, [=](Index i, Index j) { return i == 0 && j == 1 ? big : 1; }),
                 {{0, 0}});
    p.params = {1, 10, 0};
    EXPECT_EQ(p.svxx('N'), 2 + 2);
    EXPECT_TRUE(is_nan(p.berr[1]));
    EXPECT_EQ(p.row(p.normwise, 1)[1], 1);
    // The bounds are stored by columns with one row for each solution, so the first three entries
    // are the trust flags of the three solutions.
    EXPECT_EQ((Row<T>{p.normwise[0], p.normwise[1], p.normwise[2]}), (Row<T>{1, 0, 1}));
  });
}

TYPED_TEST(ExpertDriver, NeverCertifiesASolutionThatOverflowsWhenItsScalingIsUndone) {
  using T = TypeParam;
  // The solution is 0 and 256·big, four times the largest finite number. Scaling the second column
  // by 256 makes its unknown the finite number big, so the overflow comes only when x is scaled
  // back.
  constexpr RealOf<T> big = std::numeric_limits<RealOf<T>>::max() / 64;
  const Dense<T> a(2, 2, [](Index i, Index j) { return j == 0 ? 1 : (i == 0 ? 1 : -1) / 256.0; });
  Problem<T> p({Kind::general, 'N'}, a, Dense<T>(2, 1, [=](Index i, Index) { return i == 0 ? big : -big; }));
  EXPECT_EQ(p.svxx('E'), 2 + 1);
  EXPECT_TRUE(p.equed == 'C' && !is_finite(p.x(1, 0)) && p.normwise[0] == 0);
}

TYPED_TEST(ExpertDriver, DistrustsANaNButNotASolutionWithAZero) {
  using T = TypeParam;
  for_each_variant<T>([](Variant v) {
    // The solution is (0, 1). A component of exactly zero must not spoil the componentwise trust.
    Problem<T> p(v, identity<T>(2), Dense<T>(2, 1, [](Index i, Index) { return i; }));
    EXPECT_EQ(p.svxx('N'), 0);
    EXPECT_EQ(p.componentwise[0], 1);

    auto badly_scaled = p;  // its corrections are finite, but its condition estimate is not a number
    badly_scaled.equed = v.mirrored() ? 'Y' : 'B';
    for (Index i : {0, 1}) badly_scaled.r[i] = badly_scaled.c[i] = i;
    EXPECT_EQ(badly_scaled.rfsx(), 2 + 1);
    EXPECT_TRUE(badly_scaled.normwise[0] == 0 && is_nan(badly_scaled.normwise[2]));

    // In band storage the diagonal lies in row ku, so this spoils the first diagonal entry for
    // each kind.
    p.a(v.kind == Kind::band ? p.ku : 0, 0) = nan<T>;
    EXPECT_EQ(p.rfsx(), 2 + 1);
    EXPECT_TRUE(p.normwise[0] == 0 && p.normwise[1] == 1 && p.componentwise[0] == 0);
  });
}

TYPED_TEST(ExpertDriver, TakesABandThatIsWiderThanItsMatrix) {
  using T = TypeParam;
  for (Index n : {1, 3}) {
    const Dense<T> a = well_conditioned<T>(Kind::band, n), exact = whole_solution<T>(n, 1);
    // For n = 3 the band widths are 3 and 5 although 2 diagonals on either side fill the matrix.
    // The driver must accept them without a report.
    Problem<T> p({Kind::band, 'N'}, a, product<T>(a, exact), {{n, 2 * n - 1}});
    EXPECT_EQ(reported([&] { EXPECT_EQ(p.svxx('N'), 0); }), Report{});
    expect_full_accuracy(p, exact);
  }
}

TYPED_TEST(ExpertDriver, WritesOnlyWhatItIsAskedFor) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (Index columns : {-1, 0, 1, 2}) {
    auto p = easy_problem<T>({Kind::general, 'N'});
    p.n_err_bnds = columns;
    // A negative parameter is replaced by its default and written back, so -1 becomes 1, while the
    // 0 steps are kept.
    p.params = {-1, 0};  // with no step, no componentwise bound is found
    EXPECT_EQ(p.svxx('N'), columns > 0 ? p.n + p.nrhs : 0);
    EXPECT_EQ(p.params, (std::vector<R>{1, 0}));
    // With two solutions, one column of bounds fills entries 0 and 1, and the rest must still be
    // NaN.
    for (Index k = 0; k < 3 * p.nrhs; ++k)
      EXPECT_TRUE(is_nan(p.normwise[k]) == (k >= columns * p.nrhs) &&
                  is_nan(p.componentwise[k]) == is_nan(p.normwise[k]));
  }
  auto p = easy_problem<T>({Kind::definite, 'U'});
  // A value of 0.9 is kept but counts as no refinement: berr stays at 1 and the bounds say
  // nothing. The next two get their defaults, 10 and 1, and the fourth lies past the parameters
  // that the routine knows, so it is left alone.
  p.params = {0.9, -1, -1, -1};
  EXPECT_EQ(p.svxx('N'), 0);
  EXPECT_EQ(p.params, (std::vector<R>{0.9, 10, 1, -1}));
  EXPECT_TRUE(p.rcond > 0.1 && p.berr[1] == 1);
  EXPECT_EQ(p.row(p.normwise, 1), (Row<T>{1, 1, 0}));

  for_each_variant<T>([](Variant v) {
    auto empty = easy_problem<T>(v, 0);
    // An empty system has to get by with this short workspace.
    empty.work = Guarded<T>(5);
    EXPECT_EQ(empty.svxx('E'), 0);
    EXPECT_TRUE(empty.rcond == 1 && empty.berr[1] == 0);
    // This relies on the order of the enumerators, with symmetric and hermitian after the others.
    EXPECT_EQ(empty.rpvgrw, v.kind >= Kind::symmetric ? 0 : 1);
    EXPECT_EQ(empty.row(empty.componentwise, 1), (Row<T>{1, 0, 1}));
  });
}

TEST(ExpertDriver, RefinementOfATriangleLeavesTheSecondHalfOfRworkAlone) {
  for (Kind kind : {Kind::definite, Kind::symmetric}) {
    auto p =
        hilbert_problem<Complex64>({kind, 'U'}, hard_order<Complex64>, 1);  // whose solution needs a tail
    p.plain_solve();
    // The 7 marks the entries. After refinement the n entries of the second half must all still
    // hold it.
    std::ranges::fill(p.second_work, 7);
    p.rfsx();
    EXPECT_EQ(std::count(&p.second_work[p.n], p.second_work.end(), 7), p.n);
  }
}

TYPED_TEST(ExpertDriver, ReportsIllegalArgumentsByTheirPositions) {
  using T = TypeParam;
  using P = Problem<T>;
  struct Case {
    void (*spoil)(P&);
    std::array<Index, 5> in_svxx, in_rfsx;  ///< for each kind; 0 where it does not apply
  };
  // Positions follow the argument lists: kl and ku move the later arguments of band routines up by
  // two, and definite routines have no ipiv, so theirs come one earlier. The cases with zero or
  // negative scale factors apply to svxx alone. With equed = 'C' the bad r is ignored and c is
  // reported.
  const Case cases[] = {
      {[](P& p) { p.variant.option = 'X'; }, {2, 2, 2, 2, 2}, {1, 1, 1, 1, 1}},
      {[](P& p) { p.n = -1; }, {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}},
      {[](P& p) { p.kl = -1; }, {0, 4}, {0, 4}},
      {[](P& p) { p.ku = -1; }, {0, 5}, {0, 5}},
      {[](P& p) { p.nrhs = -1; }, {4, 6, 4, 4, 4}, {4, 6, 4, 4, 4}},
      {[](P& p) { p.lda = p.a.rows() - 1; }, {6, 8, 6, 6, 6}, {6, 8, 6, 6, 6}},
      {[](P& p) { p.ldaf = p.af.rows() - 1; }, {8, 10, 8, 8, 8}, {8, 10, 8, 8, 8}},
      {[](P& p) { p.equed = p.variant.mirrored() ? 'B' : 'Y'; }, {10, 12, 9, 10, 10}, {2, 2, 2, 2, 2}},
      {[](P& p) { p.equed = p.variant.mirrored() ? 'y' : 'b', p.r[3] = p.c[0] = 0; },
       {11, 13, 10, 11, 11},
       {}},
      {[](P& p) { p.equed = 'C', p.r[0] = p.c[3] = -1; }, {12, 14}, {}},
      {[](P& p) { p.ldb = p.n - 1; }, {14, 16, 12, 13, 13}, {13, 15, 11, 12, 12}},
      {[](P& p) { p.ldx = p.n - 1; }, {16, 18, 14, 15, 15}, {15, 17, 13, 14, 14}},
  };
  for_each_variant<T>([&](Variant v) {
    auto expect_report = [&](const char* stem, Index position, auto call) {
      if (position == 0) return;
      EXPECT_EQ(reported([&] { EXPECT_EQ(call(), -position); }), illegal<T>(v.letters() + stem, position));
    };
    expect_report("SVXX", 1, [&] { return easy_problem<T>(v).svxx('X'); });
    for (const Case& c : cases) {
      P p = easy_problem<T>(v);
      // rfsx puts the default in place of this -1 even when it then reports an illegal argument,
      // and svxx likewise sets rpvgrw to 0; rcond is left alone. The check at the end of the loop
      // depends on this.
      p.params = {-1};
      c.spoil(p);
      const Index in_svxx = c.in_svxx[int(v.kind)], in_rfsx = c.in_rfsx[int(v.kind)];
      // The scale factors and equed are input only when the caller brings the factors, hence 'F'.
      expect_report("SVXX", in_svxx, [&] { return p.svxx('F'); });
      expect_report("RFSX", in_rfsx, [&] { return p.rfsx(); });
      EXPECT_TRUE(is_nan(p.rcond) && (in_svxx == 0 || p.rpvgrw == 0) && (in_rfsx == 0 || p.params[0] == 1));
    }
  });
}

// The factorisation uses all of its WORK once the matrix is wider than a block.
TEST(ExpertDriver, CEntriesBringEnoughWorkspace) {
  constexpr Index n = 200;
  auto solve = [&]<class T>(Kind kind, T, auto entry) {
    // The second argument only selects T; its value is not used.
    const Dense<T> exact = whole_solution<T>(n, 1);
    auto p = Problem<T>::with_solution({kind, 'L'}, well_conditioned<T>(kind, n), exact);
    auto in_c = [](T* array) {
      return reinterpret_cast<std::conditional_t<is_complex<T>, vorn_doublecomplex, T>*>(array);
    };
    Index info = 99;
    // The C entries take no workspace, so they must supply enough of it themselves. With a count
    // of 0 the pointer to the parameters may be null, and the defaults apply.
    entry('E', 'L', n, 1, in_c(p.a.data()), p.lda, in_c(p.af.data()), p.ldaf, p.ipiv.data(), 'N', p.r.data(),
          in_c(p.b.data()), p.ldb, in_c(p.x.data()), p.ldx, &p.rcond, &p.rpvgrw, p.berr.data(), 3,
          p.normwise.data(), p.componentwise.data(), 0, nullptr, &info);
    EXPECT_EQ(info, 0);
    expect_full_accuracy(p, exact);
  };
  solve(Kind::symmetric, 0.0, dsysvxx);
  solve(Kind::symmetric, Complex64(0), zsysvxx);
  solve(Kind::hermitian, Complex64(0), zhesvxx);
}

}  // namespace
}  // namespace vorn::test
