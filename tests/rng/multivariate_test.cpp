/*
 * Checks the samplers of random vectors, multinomial, multinormal and multivariate Student's t,
 * for the types in Reals. The multinomial is held to its binomial moments, to the sizes of its
 * requests to a scripted generator, and to its argument checks. The other two come in two forms: a
 * set-up fills REF from the mean and covariance and a sampler then draws from it, or one call does
 * both. The tests run the two forms from copies of one STATE and compare the results with vectors
 * built by hand. Vectors are rows and components are columns, so component j of vector i lies at j
 * times the leading dimension plus i.
 */
#include <numeric>

#include "streams.h"
#include "support/oracles.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Multivariate, Reals);

/// n vectors of counts, as columns of n + 1 elements of which the last must stay -1.
template <Real T>
Guarded<Index> multinomial(Index n, Index trials, const std::vector<T>& p, Words& state) {
  // The leading dimension is n + 1, so callers must use the same stride: vector i has its count of
  // category c at x[c * (n + 1) + i].
  Guarded<Index> x((n + 1) * std::ssize(p), -1);
  Index info;
  f77::randmultinomial(n, trials, p.data(), std::ssize(p), state.data(), x.data(), n + 1, info);
  EXPECT_EQ(info, 0);
  for (Index c = 0; c < std::ssize(p); ++c) EXPECT_EQ(x[c * (n + 1) + n], -1);
  return x;
}

TYPED_TEST(Multivariate, MultinomialCountsHaveBinomialMomentsAndAddUp) {
  using T = TypeParam;
  constexpr Index n = 4000;
  // One STATE runs through all the cases, so adding or reordering a case changes the numbers that
  // the later ones get.
  Words state = initialized<T>(twister);
  for (const std::vector<T>& p : {std::vector<T>{0.5, 0.5},
                                  {0.2, 0.5, 0.3},
                                  {0.3, 0.05, 0.65},
                                  {0.5, 0.5, 0, 0},
                                  {0, 1, 0},
                                  std::vector<T>(54, T(1) / 54)})
    for (Index trials : {0, 10, 1000}) {
      Guarded<Index> x = multinomial(n, trials, p, state);
      Words totals(n);
      for (Index c = 0; c < std::ssize(p); ++c) {
        double mean = double(trials) * p[c], variance = mean * (1 - p[c]), sum = 0, squares = 0;
        for (Index i = 0; i < n; ++i) {
          Index count = x[c * (n + 1) + i];
          totals[i] += count;
          sum += double(count);
          squares += std::pow(double(count) - mean, 2);
        }
        // The bound is 4.5 standard errors. With 1000 trials and p = 0.5 the variance is 250,
        // which allows 4.5 * sqrt(250 / 4000) = 1.125. Where p is 0 or 1, or there are no trials,
        // the variance is 0 and the match must be exact.
        EXPECT_NEAR(sum / n, mean, 4.5 * std::sqrt(variance / n));
        // A squared deviation of a binomial count has variance 2v² + v(1 - 6p(1 - p)), v being the
        // count's variance, so 2v² + v bounds it from above for every p.
        EXPECT_NEAR(squares / n, variance, 4.5 * std::sqrt((2 * variance * variance + variance) / n));
      }
      EXPECT_EQ(totals, Words(n, trials));
    }
}

TYPED_TEST(Multivariate, MultinomialDrawsWholeVectorsAndNeverFillsAnEmptyCategory) {
  using T = TypeParam;
  Script<T> few, many, ones({0.5, 1});
  multinomial(40, 5, std::vector<T>(10, 0.1), few.state);
  // The sizes add up to 360, which is 9 uniforms, one fewer than the categories, for each of the
  // 40 vectors. After the first 40, each request is a multiple of the remaining 8: 128 is 16
  // vectors' worth and 64 is 8.
  EXPECT_EQ(few.calls, (Words{40, 128, 128, 64}));
  // 2^-8 is exact in binary, so the 256 probabilities add up to 1 without rounding.
  multinomial(1, 5, std::vector<T>(256, 0x1p-8), many.state);
  EXPECT_EQ(many.calls, Words(255, 1));
  // With one vector the stride is 2, so element 2 is the count of the middle category, whose
  // probability is 0. The script gives 0.5 and then 1, the very top of the range, where a careless
  // comparison could land in it.
  EXPECT_EQ(multinomial<T>(1, 100, {0.5, 0, 0.5}, ones.state)[2], 0);
}

TYPED_TEST(Multivariate, MultinomialRefusesIllegalArguments) {
  using T = TypeParam;
  // The leading dimension is fixed at 2, and x has room for the three categories of the longest p.
  // The default failing_call of -1 matches no call number, so the generator then succeeds
  // throughout.
  auto expect = [](Index position, Index n, Index trials, std::vector<T> p, Index failing_call = -1) {
    Script<T> script;
    script.failing_call = failing_call;
    Words x(6);
    expect_illegal<T>("RANDMULTINOMIAL", position, [&](Index& info) {
      f77::randmultinomial(n, trials, p.data(), std::ssize(p), script.state.data(), x.data(), 2, info);
    });
  };
  // The first calls break several rules at once and so fix the order of the checks: N comes before
  // the number of categories, that before the leading dimension, and that before the number of
  // trials.
  expect(1, -1, 1, {1});
  expect(4, 3, -1, {1});
  expect(7, 3, -1, {1, 1});
  expect(2, 2, -1, {1, 1});
  expect(3, 2, 1, {0.3, 0.3, 0.5});
  // These add up to 1, so the sum alone would not reveal the negative entry.
  expect(3, 2, 1, {-0.1, 1.1});
  expect(3, 2, 1, {NAN, 1});
  for (Index call : {0, 1}) expect(5, 2, 1, {0.25, 0.25, 0.5}, call);
}

// Parameters that leave one possible vector give it, and do not look at the STATE.
TYPED_TEST(Multivariate, CollapseWithoutLookingAtTheState) {
  using T = TypeParam;
  constexpr Index n = 3, m = 3, trials = 5;
  // A few roundings short of 1, so the sum of p need not be exact to be accepted, and the sole
  // category that is not 0 still takes all the trials.
  const T near_one = 1 - 4 * unit_roundoff<T>;
  for (auto [p, only] :
       {std::pair<std::vector<T>, Index>{{near_one, 0}, 0}, {{0, 0, near_one}, 2}, {{0, 1, 0}, 1}}) {
    Guarded<Index> x(n * std::ssize(p));
    Index info = -99;
    f77::randmultinomial(n, trials, p.data(), std::ssize(p), nullptr, x.data(), n, info);
    EXPECT_EQ(info, 0);
    for (Index c = 0; c < std::ssize(p); ++c)
      EXPECT_EQ(Words(x.begin() + c * n, x.begin() + (c + 1) * n), Words(n, c == only ? trials : 0));
  }

  // A covariance of zeros leaves the mean as the one possible vector. Adding +0 to the mean -0.0
  // would turn it into +0.
  const T mu[m] = {5, -0.0, -7}, c[m * m] = {};
  std::vector<T> vectors;
  for (T mean : mu) vectors.insert(vectors.end(), n, mean);
  Index lref = m * (m + 1) + 5, info;
  Guarded<T> normal(lref), student(lref);
  f77::randmultinormalreference(m, mu, c, m, normal.data(), lref, info);
  f77::randmultistudentstreference(m, 3, mu, c, m, student.data(), lref, info);
  const std::function<void(T*, Index&)> samplers[] = {
      [&](T* x, Index& info) { f77::randmultinormal(n, m, mu, c, m, nullptr, x, n, info); },
      [&](T* x, Index& info) { f77::randmultistudentst(n, m, 3, mu, c, m, nullptr, x, n, info); },
      [&](T* x, Index& info) { f77::randmultinormalr(n, normal.data(), nullptr, x, n, info); },
      [&](T* x, Index& info) { f77::randmultistudentstr(n, student.data(), nullptr, x, n, info); }};
  for (const auto& sample : samplers) {
    Guarded<T> x(n * m);
    // Reset before each sampler, so that one that leaves INFO alone cannot pass on the 0 of the
    // one before.
    info = -99;
    sample(x.data(), info);
    EXPECT_EQ(info, 0) << &sample - samplers;
    EXPECT_TRUE(identical(std::vector<T>(x.begin(), x.end()), vectors)) << &sample - samplers;
  }
}

/// C = L·Lᵀ, with NaN below its diagonal.
template <Real T>
struct Model {
  static constexpr Index m = 3;
  static constexpr double l[m][m] = {{2, 0, 0}, {1, 3, 0}, {-1, 2, 1}};
  T mu[m] = {5, 0, -7};
  // The upper triangle is 4, 2, -2 in the first row, 10, 5 in the second and 6 in the third. A NaN
  // read from below the diagonal would spread into the results.
  Dense<T> c{m, m,
             [](Index i, Index j) { return i <= j ? std::inner_product(l[i], l[i] + m, l[j], 0.0) : NAN; }};
};

TYPED_TEST(Multivariate, VectorsAreTheFactorTimesNormalsScaledAndShifted) {
  using T = TypeParam;
  constexpr Index n = 7, m = Model<T>::m;
  Model<T> model;
  // A df of 0 stands for the normal law here and is not passed to any routine.
  for (Index df : {0, 5})
    for (Index padding : {0, 2}) {
      Words state = initialized<T>(twister), in_one_call = state, by_hand = state;
      Dense<T> x(n, m, padding), y = x;
      Index lref = 17, info;
      Guarded<T> ref(lref);
      if (df == 0) {
        f77::randmultinormalreference(m, model.mu, model.c.data(), model.c.ld(), ref.data(), lref, info);
        f77::randmultinormalr(n, ref.data(), state.data(), x.data(), x.ld(), info);
        f77::randmultinormal(n, m, model.mu, model.c.data(), model.c.ld(), in_one_call.data(), y.data(),
                             y.ld(), info);
      } else {
        f77::randmultistudentstreference(m, df, model.mu, model.c.data(), model.c.ld(), ref.data(), lref,
                                         info);
        f77::randmultistudentstr(n, ref.data(), state.data(), x.data(), x.ld(), info);
        f77::randmultistudentst(n, m, df, model.mu, model.c.data(), model.c.ld(), in_one_call.data(),
                                y.data(), y.ld(), info);
      }
      // The header holds the length, the order and the degrees of freedom, each with a half added:
      // 17 = 3 * 4 + 5 gives 17.5, 3 gives 3.5 and 5 gives 5.5. The normal law has 0 in place of
      // the last, and the first element tells the two kinds of REF apart.
      EXPECT_EQ(std::vector<T>(ref.begin(), ref.begin() + 5),
                (std::vector<T>{T(df == 0 ? 6284.5 : 7418.5), 17.5, 3.5, T(df == 0 ? 0 : 5.5), 0}));

      std::vector<T> z;
      // The normals are drawn in the expected pattern of calls: all 21 at once when the columns of
      // x are contiguous, or 7 for each column when padding separates them.
      while (std::ssize(z) < n * m)
        std::ranges::copy(drawn<T>(VORN_SAMPLER(randgaussian, 0, 1), padding == 0 ? n * m : n, by_hand),
                          back_inserter(z));
      for (Index i = 0; i < n; ++i) {
        // One chi-squared variate serves a whole vector, and these follow all the normals in the
        // stream. Drawing them earlier would change both the values and the final STATE.
        double scale =
            df == 0 ? 1 : std::sqrt(double(df) / drawn<T>(VORN_SAMPLER(randchisquared, df), 1, by_hand)[0]);
        for (Index j = 0; j < m; ++j) {
          double product = model.l[j][0] * z[i] + model.l[j][1] * z[n + i] + model.l[j][2] * z[2 * n + i];
          EXPECT_NEAR(x(i, j), model.mu[j] + scale * product, 1000 * unit_roundoff<T>);
          EXPECT_EQ(y(i, j), x(i, j));
        }
      }
      EXPECT_EQ(state, by_hand);
    }
}

TYPED_TEST(Multivariate, CovarianceMustBeSemiDefinite) {
  using T = TypeParam;
  const T mu[2] = {};
  // The matrices are stored by columns, so the second element lies below the diagonal, where a 9
  // must be ignored, and the third is the off-diagonal element that counts. Singular matrices are
  // accepted. The last one is refused for its determinant, 1 - 1.001² = -0.002001.
  for (auto [c, code] : {std::pair<std::array<T, 4>, Index>{{0, 9, 0, 0}, 0},
                         {{1, 9, 1, 1}, 0},
                         {{1, 9, 0, 0}, 0},
                         {{0, 0, 1, 0}, -3},
                         {{1, 0, 0, -1}, -3},
                         {{1, 0, 1.001, 1}, -3}}) {
    Index lref = -1, info;
    // A length of -1 asks for the size, 2 * 3 + 5 = 11, and must work without a covariance or a
    // REF.
    f77::randmultinormalreference<T>(2, mu, nullptr, 2, nullptr, lref, info);
    ASSERT_EQ((Words{lref, info}), (Words{11, 1}));
    Guarded<T> ref(lref);
    reported([&, c = c] { f77::randmultinormalreference(2, mu, c.data(), 2, ref.data(), lref, info); });
    EXPECT_EQ(info, code);
  }
}

TYPED_TEST(Multivariate, SetUpsAndSamplersReportIllegalArguments) {
  using T = TypeParam;
  T mu = 0, one = 1, minus_one = -1, normal[7], student[7], x[2];
  Index lref = 7, too_short = 6, ignored;
  f77::randmultinormalreference(1, &mu, &one, 1, normal, lref, ignored);
  f77::randmultistudentstreference(1, 3, &mu, &one, 1, student, lref, ignored);
  auto set_up = [&](Index position, Index m, Index df, T& c, Index ldc, Index& length) {
    T ref[7];
    expect_illegal<T>("RANDMULTISTUDENTSTREFERENCE", position, [&](Index& info) {
      f77::randmultistudentstreference(m, df, &mu, &c, ldc, ref, length, info);
    });
    if (position == 2) return;
    // Positions are those of the Student's t set-up. The normal one has no DF, so later arguments
    // move down by one, 7 becoming 6, while M stays at 1.
    expect_illegal<T>("RANDMULTINORMALREFERENCE", max(1, position - 1), [&](Index& info) {
      f77::randmultinormalreference(m, &mu, &c, ldc, ref, length, info);
    });
  };
  set_up(1, 0, 2, one, 1, lref);
  set_up(2, 1, 2, one, 1, lref);
  set_up(4, 1, 3, minus_one, 1, lref);
  set_up(5, 1, 3, one, 0, lref);
  set_up(7, 1, 3, one, 1, too_short);

  auto sample = [&](Index position, Index n, const T* ref, Index failing_call = -1) {
    Script<T> script;
    script.failing_call = failing_call;
    expect_illegal<T>("RANDMULTISTUDENTSTR", position, [&](Index& info) {
      f77::randmultistudentstr(n, ref, script.state.data(), x, 2, info);
    });
  };
  sample(1, -1, student);
  // REF is of the wrong kind here as well, so this also shows that the leading dimension is
  // checked first.
  sample(5, 3, normal);
  sample(2, 2, normal);
  for (Index call : {0, 3}) sample(3, 2, student, call);
  expect_illegal<T>("RANDMULTINORMALR", 2,
                    [&](Index& info) { f77::randmultinormalr(1, student, nullptr, x, 1, info); });
}

/// M·(M + 1) + 5 fits in 64 bits up to M = 3,037,000,499; above, it may wrap to a small or negative length.
TYPED_TEST(Multivariate, AnOrderWhoseReferenceDoesNotFitIsIllegal) {
  using T = TypeParam;
  constexpr Index largest = 3'037'000'499, largest_length = largest * (largest + 1) + 5;
  Words blank(7);
  T mu = 0, c = 1, ref[9], x[2] = {7, 7};
  Index lref = -1, info = 0;
  f77::randmultinormalreference(largest, &mu, &c, largest, ref, lref, info);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(lref, largest_length);
  // In 64 bits the length wraps to exactly 9 for the second order, the size of ref, and to 5 -
  // 2^32 for the third. A check made after the wrap would therefore accept the one and see a
  // negative length in the other.
  for (Index m :
       {largest + 1, Index{4'814'665'733'036'938'100}, Index{0xFFFF'FFFF}, Index{0x7FFF'FFFF'FFFF'FFFF}}) {
    SCOPED_TRACE(m);
    for (Index length : {Index{-1}, Index{9}}) {
      expect_illegal<T>("RANDMULTINORMALREFERENCE", 1, [&](Index& info) {
        f77::randmultinormalreference(m, &mu, &c, m, ref, length, info);
      });
      expect_illegal<T>("RANDMULTISTUDENTSTREFERENCE", 1, [&](Index& info) {
        f77::randmultistudentstreference(m, 3, &mu, &c, m, ref, length, info);
      });
      // A refused query must leave the -1 in place and not store a wrapped length.
      EXPECT_EQ(length, length < 0 ? -1 : 9);
    }
    // The one-call forms cannot have the memory for their REF, and draw nothing.
    EXPECT_EQ(reported([&] { f77::randmultinormal(1, m, &mu, &c, m, blank.data(), x, 1, info); }), Report{});
    EXPECT_EQ(info, 1);
    EXPECT_EQ(reported([&] { f77::randmultistudentst(1, m, 3, &mu, &c, m, blank.data(), x, 1, info); }),
              Report{});
    EXPECT_EQ(info, 1);
    EXPECT_EQ(x[0], 7);
  }
}

TYPED_TEST(Multivariate, OneCallFormsReportOnlyTheirSizes) {
  using T = TypeParam;
  Words blank(7);
  T mu = 0, x[2];
  // `code` is the INFO of the normal form. When `is_reported` is false, the error must come back
  // in INFO alone, with nothing reported.
  auto expect = [&](Index code, bool is_reported, Index n, Index m, T c, Index ldc) {
    Index info, shifted = code < -2 ? code - 1 : code;  // DF is one argument more
    EXPECT_EQ(reported([&] { f77::randmultinormal(n, m, &mu, &c, ldc, blank.data(), x, 1, info); }),
              is_reported ? illegal<T>("RANDMULTINORMAL", -code) : Report{});
    EXPECT_EQ(info, code);
    EXPECT_EQ(reported([&] { f77::randmultistudentst(n, m, 3, &mu, &c, ldc, blank.data(), x, 1, info); }),
              is_reported ? illegal<T>("RANDMULTISTUDENTST", -shifted) : Report{});
    EXPECT_EQ(info, shifted);
  };
  expect(-2, true, 1, 0, 1, 1);
  expect(-5, true, 1, 1, 1, 0);
  expect(-1, false, -1, 1, 1, 1);
  // The covariance is checked even when no vectors are asked for.
  expect(-4, false, 0, 1, -1, 1);
  expect(-6, false, 1, 1, 1, 1);
  expect(-8, false, 2, 1, 1, 1);
  ScopedMemoryLimit none;
  // The same arguments gave -6 above for the blank STATE. Under the memory limit they give 1, so
  // the failed allocation is noticed before the STATE is examined.
  expect(1, false, 1, 1, 1, 1);
}

}  // namespace
}  // namespace vorn::test
