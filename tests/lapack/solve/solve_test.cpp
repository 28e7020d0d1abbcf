/*
 * Solves triangular and Cholesky systems in band and packed storage and compares the results with
 * known answers. Triangle holds the same matrix twice, dense to build right sides and models,
 * compact as the argument of the solver, and kd alone decides which routine runs. Whole-number
 * cases are compared by value, random ones bit for bit with a scalar model, and further cases put
 * extreme, infinite or zero elements on the diagonal.
 */
#include "lapack/solve/solve.h"

#include <optional>

#include "f77/definite.h"
#include "f77/triangular.h"
#include "support/layouts.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

using namespace lapack;

VORN_TYPED_SUITE(BandAndPacked, Scalars);

/// Long enough for two blocks of any width.
constexpr Index order = 70;

/// A triangle of `kd` off-diagonals, in band storage or, where kd is `order`, packed.
template <Scalar T>
struct Triangle {
  Uplo uplo;
  Diag diag;
  Index kd;
  // Members initialize in this order: array is filled from dense, and is_packed() reads kd, so
  // both must be declared before it. A unit diagonal is ones in dense but passes through
  // hiding_unit_diagonal on its way into array.
  Dense<T> dense, array;

  Triangle(Uplo u, Diag d, Index k, auto off_diagonal, auto diagonal)
      : uplo(u),
        diag(d),
        kd(k),
        dense(order, order,
              [&](Index i, Index j) {
                if (i == j) return d == Diag::unit ? T(1) : diagonal(j);
                return in_triangle(u, i, j) && std::abs(i - j) <= k ? off_diagonal() : T(0);
              }),
        array(is_packed() ? packed(u, hiding_unit_diagonal(d, dense))
                          : banded(u, hiding_unit_diagonal(d, dense), k)) {}

  // The widest band has order - 1 off-diagonals, so a kd of order is free to mean packed storage.
  // A kd of 72 is still a band, wider than the matrix.
  bool is_packed() const { return kd == order; }

  Index solve(Op op, Matrix<T> b) const {
    Index info = -99;
    is_packed() ? f77::tptrs(letter(uplo), letter(op), letter(diag), order, b.cols(), array.data(), b.data(),
                             b.ld(), info)
                : f77::tbtrs(letter(uplo), letter(op), letter(diag), order, kd, b.cols(), array.data(),
                             array.ld(), b.data(), b.ld(), info);
    return info;
  }

  void multiply(Op op, Matrix<T> b) const {
    multiply_columns(packed_triangle<T>(triangular(diag), uplo, array.data(), order), op, b);
  }
};

/// Whole numbers, with a diagonal whose reciprocals are exact.
template <Scalar T>
Triangle<T> whole_triangle(Uplo uplo, Diag diag, Index kd, Random& random) {
  return {uplo, diag, kd, [&] { return random.whole<T>(); },
          [](Index j) { return j % 2 == 0 ? scalar<T>(2, -2) : T(-4); }};
}

void for_each_shape(const std::function<void(Uplo, Op, Index kd)>& body) {
  for (Uplo uplo : both_triangles)
    for (Op op : every_op)
      for (Index kd : {Index{0}, Index{3}, Index{21}, order + 2, order}) {
        SCOPED_TRACE(testing::Message() << letter(uplo) << letter(op) << " kd " << kd);
        body(uplo, op, kd);
      }
}

TYPED_TEST(BandAndPacked, TriangularSolvesAndProductsAreExactOnWholeNumbers) {
  using T = TypeParam;
  Random random;
  for_each_shape([&](Uplo uplo, Op op, Index kd) {
    for (Diag diag : both_diagonals) {
      Triangle<T> a = whole_triangle<T>(uplo, diag, kd, random);
      const Dense<T> x = whole_matrix<T>(order, 14, random), b = product<T>({a.dense, op}, x);
      on_threads({1, 3}, [&] {
        Dense<T> c = b;
        EXPECT_EQ(a.solve(op, c), 0);
        EXPECT_TRUE(same_values(c, x));
        // Here c holds x again, so the product has to bring b back; multiply reads array as packed
        // and cannot take a band.
        if (!a.is_packed()) return;
        a.multiply(op, c);
        EXPECT_TRUE(same_values(c, b));
      });
    }
  });
}

TYPED_TEST(BandAndPacked, CholeskySolvesUseTheFactorAndItsAdjoint) {
  using T = TypeParam;
  Random random;
  for (Uplo uplo : both_triangles)
    for (Index kd : {Index{5}, order}) {
      Triangle<T> f = whole_triangle<T>(uplo, Diag::non_unit, kd, random);
      // The matrix is U^H U or L L^H, so f is its factor, though with a diagonal that is not
      // positive as a computed Cholesky factor's would be.
      Dense<T> a =
          uplo == Uplo::upper ? product<T>(adjoint(f.dense), f.dense) : product<T>(f.dense, adjoint(f.dense));
      Dense<T> x = whole_matrix<T>(order, 9, random), b = product<T>(a, x);
      Index info = -99;
      f.is_packed() ? f77::pptrs(letter(uplo), order, b.cols(), f.array.data(), b.data(), b.ld(), info)
                    : f77::pbtrs(letter(uplo), order, kd, b.cols(), f.array.data(), f.array.ld(), b.data(),
                                 b.ld(), info);
      EXPECT_EQ(info, 0);
      EXPECT_TRUE(same_values(b, x));
    }
}

/// t - Σ terms: in interleaved sums from the first term, wherever the arrays lie, then in turn.
template <Scalar T>
T subtract_interleaved(T t, const std::vector<T>& terms) {
  // The lanes in 16 bytes: 4 for float, 2 for double, and unused lanes stay 0. Ten float terms
  // take two rounds for eight, and the last two are subtracted from the joined sum.
  constexpr Index width = 16 / sizeof(T);
  Index count = std::ssize(terms), i = 0;
  std::array<T, 4> sums{t, T(0), T(0), T(0)};
  for (; i + width <= count; i += width)
    for (Index lane = 0; lane < width; ++lane) sums[lane] -= terms[i + lane];
  t = (sums[0] + sums[2]) + (sums[1] + sums[3]);
  while (i < count) t -= terms[i++];
  return t;
}

template <Scalar T>
T over_diagonal(T x, T d, bool in_band) {
  if constexpr (is_complex<T>) {
    // The squares are taken in a wider type, where those of an extreme d keep their value, and the
    // reciprocal is rounded to T before it multiplies x.
    std::conditional_t<is_single<T>, Complex64, Wider<T>> z(d);
    return x * T(conj(z) / (z.re * z.re + z.im * z.im));
  } else {
    // A division rounds once, a product with the reciprocal twice, so the choice shows in the
    // bits.
    return is_single<T> && in_band ? x / d : x * (1 / d);
  }
}

/// The solve of one of a group of four columns, a scalar operation at a time.
template <Scalar T>
void model_solve(const Triangle<T>& a, Op op, T* x) {
  const bool upper = a.uplo == Uplo::upper;
  for (Index step = 0; step < order; ++step) {
    // Goes from the last unknown to the first for an upper triangle as it stands or a lower one
    // transposed, otherwise forwards.
    Index j = upper == (op == Op::none) ? order - 1 - step : step;
    Index first = upper ? max(0, j - a.kd) : j + 1, end = upper ? j : min(order, j + a.kd + 1);
    auto element = [&](Index i) { return conj_if(op == Op::adjoint, a.dense(i, j)); };
    // A transposed solve gathers the unknowns already found. An empty range must skip the sum,
    // whose zero lanes would turn an x[j] of -0 into +0 and spoil the comparison of bits.
    if (op != Op::none && first < end) {
      std::vector<T> terms;
      for (Index i = first; i < end; ++i) terms.push_back(element(i) * x[i]);
      x[j] = subtract_interleaved(x[j], terms);
    }
    x[j] = over_diagonal(x[j], element(j), !a.is_packed());
    // Untransposed, x[j] is final now and its share is taken from the unknowns still to come.
    if (op == Op::none)
      for (Index i = first; i < end; ++i) x[i] -= x[j] * element(i);
  }
}

TYPED_TEST(BandAndPacked, GroupsOfFourRoundInTheSameOrderAtEveryVectorWidth) {
  using T = TypeParam;
  ScopedThreads threads(1);
  Random random;
  for_each_shape([&](Uplo uplo, Op op, Index kd) {
    Triangle<T> a(
        uplo, Diag::non_unit, kd, [&] { return random.uniform<T>(); },
        [&](Index) { return T(5) + random.uniform<T>(); });
    const Dense<T> b = random_matrix<T>(order, 4, random);
    Dense<T> expected = b;
    for (Index k = 0; k < 4; ++k) model_solve(a, op, &expected(0, k));
    on_each_processor({1}, [&] {
      Dense<T> x = b;
      a.solve(op, x);
      EXPECT_TRUE(same_bits(x, expected));
    });
  });
}

TYPED_TEST(BandAndPacked, ADiagonalOfExtremeSizeDoesNotOverflow) {
  using T = TypeParam;
  ScopedThreads threads(1);
  // The smaller size has a reciprocal beyond the range of T, the larger a square beyond it. The
  // right side equals the diagonal and the rest is 0, so the solution is all ones.
  for (RealOf<T> size : {safe_minimum<T> / 16, 1 / safe_minimum<T>})
    for (Op op : {Op::none, Op::transpose})
      for (Index kd : {Index{1}, order}) {
        Triangle<T> a(
            Uplo::lower, Diag::non_unit, kd, [] { return T(0); }, [&](Index) { return T(size); });
        Dense<T> b(order, 4, [&](Index, Index) { return size; });
        a.solve(op, b);
        EXPECT_TRUE(same_values(b, Dense<T>(order, 4, [](Index, Index) { return 1; }))) << size;
      }
}

TYPED_TEST(BandAndPacked, AnInfiniteDiagonalElementMakesItsRowZero) {
  using T = TypeParam;
  Random random;
  const std::vector<T> infinities = infinite_divisors<T>();
  const Index rows[] = {0, order / 2, order - 1};
  auto infinite_at = [&](Index j) -> std::optional<T> {
    for (Index i = 0; i < 3; ++i)
      if (rows[i] == j) return infinities[i % infinities.size()];
    return {};
  };
  for_each_shape([&](Uplo uplo, Op op, Index kd) {
    Triangle<T> a(
        uplo, Diag::non_unit, kd, [&] { return random.whole<T>(); },
        [&](Index j) { return infinite_at(j).value_or(j % 2 == 0 ? scalar<T>(2, -2) : T(-4)); });
    Dense<T> finite = a.dense, x = whole_matrix<T>(order, 9, random);
    for (Index k : rows) {
      // A zero stands in for the infinite element, since infinity times the 0 in x would make the
      // product NaN.
      finite(k, k) = 0;
      for (Index j = 0; j < x.cols(); ++j) x(k, j) = 0;
    }
    Dense<T> b = product<T>({finite, op}, x);
    // These rows get an arbitrary finite right side: divided by infinity it gives 0, whatever was
    // subtracted from it before.
    for (Index k : rows)
      for (Index j = 0; j < b.cols(); ++j) b(k, j) = scalar<T>(5, -3);
    on_threads({1, 3}, [&] {
      Dense<T> c = b;
      EXPECT_EQ(a.solve(op, c), 0);
      EXPECT_TRUE(same_values(c, x));
    });
  });
}

TEST(BandAndPacked, ASubnormalComplexDiagonalKeepsItsDigits) {
  constexpr float least = std::numeric_limits<float>::denorm_min();
  ScopedThreads threads(1);
  const Complex32 diagonal(3 * least, 4 * least);
  // With u the least subnormal, 25u / (3u + 4ui) = 3 - 4i. The squares 9u^2 and 16u^2 would vanish
  // in single precision.
  Dense<Complex32> b(1, 4, [&](Index, Index) { return 25 * least; });
  Index info;
  f77::tptrs('U', 'N', 'N', 1, 4, &diagonal, b.data(), b.ld(), info);
  EXPECT_EQ(b(0, 3), Complex32(3, -4));
}

TYPED_TEST(BandAndPacked, TheFirstZeroOnTheDiagonalIsReportedAndNothingSolved) {
  using T = TypeParam;
  Random random;
  for_each_shape([&](Uplo uplo, Op op, Index kd) {
    Triangle<T> a(
        uplo, Diag::non_unit, kd, [] { return T(1); }, [](Index j) { return j % 9 == 8 ? -T(0) : T(2); });
    Dense<T> b = random_matrix<T>(order, 2, random), before = b;
    // Index 8 is the first with a zero, reported as 9 counting from 1, and -0 counts as zero. The
    // next call has no columns and must still report it.
    EXPECT_EQ(a.solve(op, b), 9);
    EXPECT_EQ(a.solve(op, b(all, {0, 0})), 9);
    EXPECT_TRUE(same_bits(b, before));
  });
}

TEST(BandAndPacked, OnlyManyColumnsOpenARegion) {
  ScopedThreads threads(3);
  Random random;
  Triangle<double> a = whole_triangle<double>(Uplo::upper, Diag::unit, order, random);
  for (Index columns : {1, 2, 14}) {
    Dense<double> b = whole_matrix<double>(order, columns, random);
    EXPECT_EQ(footprint([&] { a.solve(Op::none, b); }).regions, columns == 14 ? 1 : 0);
  }
}

}  // namespace
}  // namespace vorn::test
