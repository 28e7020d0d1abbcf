// xPOTRF and xPOTRS.
#include <vorn.h>

#include "f77/definite.h"
#include "f77/symmetric_eigen.h"
#include "frame/alignment.h"
#include "lapack/checks.h"
#include "lapack/factor/factor.h"
#include "residuals.h"

extern "C" {
decltype(vorn::f77::spotf2_) reference_spotf2_;
decltype(vorn::f77::dpotf2_) reference_dpotf2_;
decltype(vorn::f77::cpotf2_) reference_cpotf2_;
decltype(vorn::f77::zpotf2_) reference_zpotf2_;
}

namespace vorn::test {
namespace {

using namespace lapack;

/// The eigenvalues of the random part lie within 2·√n, so the diagonal makes it definite without dominating.
template <Scalar T>
Dense<T> definite_matrix(Index n) {
  Random random;
  Dense<T> a = mirrored(Uplo::upper, random_matrix<T>(n, n, random));
  for (Index i = 0; i < n; ++i) a(i, i) = T(3 * std::sqrt(n));
  return a;
}

/// One triangle of `a` as a caller may pass it: with numbers that all differ in the other, and NaN for the
/// imaginary parts of the diagonal.
template <Scalar T>
Dense<T> stored(Uplo uplo, const Dense<T>& a) {
  return {a.rows(), a.cols(), [&](Index i, Index j) {
            if (i == j) return scalar<T>(real(a(i, i)), NAN);
            return in_triangle(uplo, i, j) ? a(i, j) : scalar<T>(double(i + j * a.rows()), 1);
          }};
}

template <Scalar T>
Index factor_publicly(Uplo uplo, Matrix<T> a) {
  Index info = -99;
  f77::potrf(letter(uplo), a.rows(), a.data(), a.ld(), info);
  return info;
}

/// Expects `factor` to stop with `info`, with the leading block before that factored and the other triangle
/// as it was.
template <Scalar T>
void expect_factored(Uplo uplo, const Dense<T>& a, Index info, const auto& factor) {
  SCOPED_TRACE(testing::Message() << letter(uplo) << a.rows());
  const Dense<T> given = stored(uplo, a);
  Dense<T> f = given;
  ASSERT_EQ(factor(uplo, Matrix<T>(f)), info);

  const Index n = info == 0 ? a.rows() : info - 1;
  const Dense<T> u(n, n, [&](Index i, Index j) {
    return i > j ? T(0) : uplo == Uplo::upper ? f(i, j) : conj(f(j, i));
  });
  Random random(2);
  const Dense<T> x = random_matrix<T>(n, probes, random);
  EXPECT_LT(relative_error(product<T>(adjoint(u), product<T>(u, x)), product<T>(a({0, n}, {0, n}), x)),
            factor_bound(n));

  for (Index i = 0; i < a.rows(); ++i) f(i, i) = given(i, i);
  EXPECT_TRUE(same_bits(triangle(opposite(uplo), f), triangle(opposite(uplo), given)));
}

VORN_TYPED_SUITE(Cholesky, Scalars);

TYPED_TEST(Cholesky, FactorsEitherTriangle) {
  using T = TypeParam;
  for (Index n : {1, 31, 130, 300, 700}) {
    const Dense<T> a = definite_matrix<T>(n);
    for (Uplo uplo : both_triangles)
      in_every_setting([&] { expect_factored(uplo, a, 0, factor_publicly<T>); });
  }
}

TYPED_TEST(Cholesky, StopsAtTheFirstMinorThatIsNotDefinite) {
  using T = TypeParam;
  for (auto [j, element] : {std::pair{0, 0.0}, {200, -1.0}, {318, double(NAN)}}) {
    Dense<T> a = definite_matrix<T>(320);
    a(j, j) = T(element);
    a(319, 319) = -1;
    for (Uplo uplo : both_triangles)
      on_threads({1, 3, 8}, [&] { expect_factored(uplo, a, j + 1, factor_publicly<T>); });
  }
}

TYPED_TEST(Cholesky, FactorsUnderEveryPlan) {
  using T = TypeParam;
  const PotrfPlanner planners[] = {
      [](Uplo, Index, Index) {
        return PotrfPlan{.nb = 50, .nw = 0, .allowance_in_eighths = 0, .serial = true};
      },
      [](Uplo, Index, Index) {
        return PotrfPlan{.nb = 1, .nw = 0, .allowance_in_eighths = 0, .serial = true};
      },
      [](Uplo, Index, Index) {
        return PotrfPlan{.nb = 24, .nw = 49, .allowance_in_eighths = 8, .nowork = false};
      }};
  Dense<T> a = definite_matrix<T>(310), indefinite = a;
  indefinite(207, 207) = 0;
  for (PotrfPlanner planner : planners)
    for (Uplo uplo : both_triangles)
      on_threads({1, 3}, [&] {
        auto factor = [&](Uplo triangle, Matrix<T> f) { return potrf(triangle, f, planner); };
        expect_factored(uplo, a, 0, factor);
        expect_factored(uplo, indefinite, 208, factor);
      });
}

// The products and triangular solves of a factorisation that find no memory for their buffers round as with
// memory.
TYPED_TEST(Cholesky, FactorsWithTheSameBitsWithoutMemory) {
  using T = TypeParam;
  const Dense<T> a = definite_matrix<T>(400);
  for (Uplo uplo : both_triangles)
    on_threads({1, 3}, [&] {
      Dense<T> with_memory = a, without = a;
      EXPECT_EQ(factor_publicly(uplo, Matrix<T>(with_memory)), 0);
      ScopedMemoryLimit none;
      EXPECT_EQ(factor_publicly(uplo, Matrix<T>(without)), 0);
      EXPECT_TRUE(same_bits(without, with_memory)) << letter(uplo);
    });
}

/// What the reference's unblocked routine, on our BLAS, makes of the leading `n` by `n` block of `a`.
template <Scalar T>
Dense<T> factored_unblocked(Uplo uplo, Matrix<const T> a, Index expected_info = 0) {
  const Index n = a.rows();
  Dense<T> f(n, n, [&](Index i, Index j) { return a(i, j); });
  Index info = -99, lda = f.ld();
  const char u = letter(uplo);
  in_precision<T>(reference_spotf2_, reference_dpotf2_, reference_cpotf2_, reference_zpotf2_)(
      &u, &n, f.data(), &lda, &info, 1);
  EXPECT_EQ(info, expected_info);
  return f;
}

/// A definite matrix, two with whole rows and columns of negative zeros, the numbers beside them of either
/// sign (a zero's product takes its sign from them), and ones with an infinity or a NaN in the last column,
/// where the factor then stops.
template <Scalar T>
std::vector<std::pair<Dense<T>, Index>> unblocked_inputs(Index n) {
  const Dense<T> a = definite_matrix<T>(n);
  const Dense<T> flipped(n, n, [&](Index i, Index j) { return i == j ? a(i, j) : -a(i, j); });
  auto placing = [&](auto change, const Dense<T>& from) {
    Dense<T> b = from;
    for (Index j = 0; j < n; ++j)
      for (Index i = 0; i < n; ++i)
        if (i != j && change(i, j))
          b(i, j) = change(i, j) == 1 ? T(-0.0) : change(i, j) == 2 ? T(INFINITY) : T(NAN);
    return b;
  };
  auto zeros = [](Index i, Index j) { return i % 3 == 1 || j % 3 == 1 ? 1 : 0; };
  auto last = [n](int kind) {
    return
        [n, kind](Index i, Index j) { return (i == 0 && j == n - 1) || (j == 0 && i == n - 1) ? kind : 0; };
  };
  std::vector<std::pair<Dense<T>, Index>> inputs{
      {a, 0}, {placing(zeros, a), 0}, {placing(zeros, flipped), 0}};
  if (n > 1) inputs.insert(inputs.end(), {{placing(last(2), a), n}, {placing(last(3), a), n}});
  return inputs;
}

/// Our unblocked routine takes the small real factors apart from the library's products, and must still add
/// in their order, wherever the matrix lies. Orders from 1 past the largest that it takes so, both parities
/// of the rows, and the matrix on a cache line or one real past it, on every instruction set.
TYPED_TEST(Cholesky, FactorsUnblockedAsTheReferenceRoutineOnOurProducts) {
  using T = TypeParam;
  for (Uplo uplo : both_triangles)
    for (Index n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 16, 17, 24, 31, 33, 40, 64, 127, 128, 129, 200})
      for (const auto& [input, expected_info] : unblocked_inputs<T>(n))
        for (Index offset : {Index{0}, Index{sizeof(RealOf<T>)}})
          on_each_processor({1, 3}, [&, n = n, &input = input, expected_info = expected_info] {
            SCOPED_TRACE(testing::Message()
                         << letter(uplo) << n << " info " << expected_info << " at offset " << offset);
            const Dense<T> given = stored(uplo, input);
            Guarded<T> placed(n * n, T{}, offset);
            const Matrix<T> f{placed.data(), n, n, n};
            for (Index j = 0; j < n; ++j)
              for (Index i = 0; i < n; ++i) f(i, j) = given(i, j);
            Index info = -99;
            f77::potf2(letter(uplo), n, f.data(), n, info);
            ASSERT_EQ(info, expected_info);
            EXPECT_TRUE(same_bits(Matrix<const T>(f), factored_unblocked<T>(uplo, given, expected_info)));
          });
}

/// Columns a page apart crowd the first-level cache, and the unblocked factor takes a copy of them apart,
/// which it puts back: with the bits of the factor in place, where it has no memory for the copy, and nothing
/// written outside the triangle, also where it stops part way. On every instruction set, since some sums
/// depend on where the arrays lie.
TYPED_TEST(Cholesky, FactorsColumnsThatCrowdTheCacheAsInPlace) {
  using T = TypeParam;
  const Index crowded = page_bytes / Index{sizeof(T)};
  for (Uplo uplo : both_triangles)
    for (Index n : {9, 40, 100})
      for (const auto& [input, expected_info] : unblocked_inputs<T>(n))
        on_each_processor({1, 3}, [&, n = n, &input = input, expected_info = expected_info] {
          SCOPED_TRACE(testing::Message() << letter(uplo) << n << " info " << expected_info);
          const Dense<T> given = stored(uplo, input);
          auto factored = [&] {
            Dense<T> f(n, n, crowded - n);
            copy(given, f);
            Index info = -99;
            f77::potf2(letter(uplo), n, f.data(), f.ld(), info);
            EXPECT_EQ(info, expected_info);
            return f;
          };
          const Dense<T> apart = factored();
          ScopedMemoryLimit none;
          EXPECT_TRUE(same_bits(apart, factored()));
        });
}

TYPED_TEST(Cholesky, FactorsAnOrderWithinTheFirstBlockAsTheUnblockedRoutineDoes) {
  using T = TypeParam;
  ScopedThreads one(1);
  for (Uplo uplo : both_triangles)
    for (Index n : std::initializer_list<Index>{3, 7, 16, 31, potrf_plan<T>(uplo, 1, 1).nb}) {
      SCOPED_TRACE(testing::Message() << letter(uplo) << n);
      const Dense<T> given = stored(uplo, definite_matrix<T>(n));
      Dense<T> f = given;
      ASSERT_EQ(factor_publicly(uplo, Matrix<T>(f)), 0);
      EXPECT_TRUE(same_bits(f, factored_unblocked<T>(uplo, given)));
    }
}

/// Blocks that nothing couples: each diagonal block of the factor is then the unblocked factor of that block
/// of A, whatever the updates before it add in zeros.
TYPED_TEST(Cholesky, FactorsEachDiagonalBlockAsTheUnblockedRoutineDoes) {
  using T = TypeParam;
  constexpr Index n = 700;
  ScopedThreads one(1);
  for (Uplo uplo : both_triangles) {
    const Index nb = potrf_plan<T>(uplo, n, 1).nb;
    SCOPED_TRACE(testing::Message() << letter(uplo) << nb);
    Dense<T> given = stored(uplo, definite_matrix<T>(n));
    for (Index j = 0; j < n; ++j)
      for (Index i = 0; i < n; ++i)
        if (i / nb != j / nb) given(i, j) = 0;
    Dense<T> f = given;
    ASSERT_EQ(factor_publicly(uplo, Matrix<T>(f)), 0);
    for (auto [block, rest] : blocks(n, nb)) {
      EXPECT_TRUE(same_bits(f(block, block), factored_unblocked<T>(uplo, given(block, block))))
          << block.first;
    }
  }
}

/// Every routine that writes a Cholesky factor, called on a matrix `a` and a triangle: each gives the INFO of
/// the factorisation, as its own INFO reports it.
template <Scalar T>
std::vector<std::pair<const char*, std::function<Index(Uplo, Matrix<T>)>>> cholesky_writers() {
  using C = std::conditional_t<std::same_as<T, Complex32>, vorn_complex,
                               std::conditional_t<std::same_as<T, Complex64>, vorn_doublecomplex, T>>;
  auto in_c = [](T* x) { return reinterpret_cast<C*>(x); };
  return {
      {"POTRF", [](Uplo uplo, Matrix<T> a) { return factor_publicly(uplo, a); }},
      {"POTF2",
       [](Uplo uplo, Matrix<T> a) {
         Index info = -99;
         f77::potf2(letter(uplo), a.rows(), a.data(), a.ld(), info);
         return info;
       }},
      {"upper-case POTRF",
       [=](Uplo uplo, Matrix<T> a) {
         Index info = -99, n = a.rows(), lda = a.ld();
         char u = letter(uplo);
         in_precision<T>(SPOTRF, DPOTRF, CPOTRF, ZPOTRF)(&u, &n, in_c(a.data()), &lda, &info, 1);
         return info;
       }},
      {"C POTRF",
       [=](Uplo uplo, Matrix<T> a) {
         Index info = -99;
         in_precision<T>(spotrf, dpotrf, cpotrf, zpotrf)(letter(uplo), a.rows(), in_c(a.data()), a.ld(),
                                                         &info);
         return info;
       }},
      {"POSV",
       [](Uplo uplo, Matrix<T> a) {
         Dense<T> b(a.rows(), 2, [](Index, Index) { return T(1); });
         Index info = -99;
         f77::posv(letter(uplo), a.rows(), 2, a.data(), a.ld(), b.data(), b.ld(), info);
         return info;
       }},
      // The factor of B, the matrix given, fails; A is the identity. INFO counts past the order.
      {"SYGVD",
       [](Uplo uplo, Matrix<T> b) {
         const Index n = b.rows();
         Dense<T> a(n, n, [](Index i, Index j) { return T(i == j); });
         Dense<RealOf<T>> w(n, 1);
         Index info = -99;
         std::vector<T> work(2 * n * n + 6 * n + 1);
         std::vector<RealOf<T>> rwork(2 * n * n + 5 * n + 1);
         std::vector<Index> iwork(5 * n + 3);
         if constexpr (is_complex<T>) {
           f77::hegvd(1, 'V', letter(uplo), n, a.data(), a.ld(), b.data(), b.ld(), w.data(), work.data(),
                      std::ssize(work), rwork.data(), std::ssize(rwork), iwork.data(), std::ssize(iwork),
                      info);
         } else {
           f77::sygvd(1, 'V', letter(uplo), n, a.data(), a.ld(), b.data(), b.ld(), w.data(), work.data(),
                      std::ssize(work), iwork.data(), std::ssize(iwork), info);
         }
         return info > n ? info - n : -info;
       }},
  };
}

/// An infinity or a NaN in the triangle makes the column that holds it fail, as the reference's order of
/// operations has it: a pivot that becomes infinite is never taken as definite with a factor that hides the
/// infinity. An infinite diagonal element alone fails nowhere. The drivers of definite pencils look at B
/// first, and fail at the least leading minor that holds an infinity or a NaN, an infinite pivot among them.
TYPED_TEST(Cholesky, FailsAtTheColumnOfAnInfinityOrNaN) {
  using T = TypeParam;
  const double inf = INFINITY;
  struct Case {
    Index n, i, j;
    double value;
    bool with_infinite_pivot;
    Index info;
  };
  const Case cases[] = {
      {2, 0, 1, inf, true, 2},          {2, 1, 0, -inf, false, 2},       {9, 2, 6, inf, false, 7},
      {9, 5, 3, NAN, false, 6},         {9, 4, 4, inf, false, 0},        {130, 0, 1, inf, true, 2},
      {130, 20, 129, -inf, false, 130}, {300, 140, 200, inf, true, 201}, {300, 299, 7, NAN, false, 300}};
  for (const Case& c : cases) {
    Dense<T> a = definite_matrix<T>(c.n);
    a(c.i, c.j) = a(c.j, c.i) = T(c.value);
    if (c.with_infinite_pivot) a(min(c.i, c.j), min(c.i, c.j)) = T(inf);
    for (Uplo uplo : both_triangles)
      for (auto& [name, writer] : cholesky_writers<T>())
        on_threads({1, 3, 8}, [&] {
          Dense<T> f = stored(uplo, a);
          const Index minor = c.with_infinite_pivot ? min(c.i, c.j) + 1 : max(c.i, c.j) + 1;
          EXPECT_EQ(writer(uplo, f), std::string_view(name) == "SYGVD" ? minor : c.info)
              << name << " " << letter(uplo) << c.n << " " << c.i << " " << c.j;
        });
  }
}

TYPED_TEST(Cholesky, SolvesWithItsFactor) {
  using T = TypeParam;
  for (auto [n, nrhs] : {std::pair<Index, Index>{1, 2}, {130, 1}, {130, 37}, {600, 5}})
    for (Uplo uplo : both_triangles) {
      SCOPED_TRACE(testing::Message() << letter(uplo) << n);
      const Dense<T> a = definite_matrix<T>(n);
      Dense<T> f = triangle(uplo, a);
      factor_publicly(uplo, f);
      auto solve = [&](Matrix<T> b) {
        Index info = -99;
        f77::potrs(letter(uplo), b.rows(), b.cols(), f.data(), f.ld(), b.data(), b.ld(), info);
        EXPECT_EQ(info, 0);
      };
      in_every_setting([&] { EXPECT_TRUE(solves(a, Op::none, nrhs, solve)); });
      for (bool tiled : {false, true}) {
        auto unshared = [&](Matrix<T> b) { potrs(uplo, f, b, {1, false, tiled, 50, true}); };
        EXPECT_TRUE(solves(a, Op::none, nrhs, unshared));
      }
    }
}

}  // namespace
}  // namespace vorn::test
