/*
 * Puts random factors U, VT and C around a real bidiagonal B, runs the QR iteration and checks
 * what its rotations must preserve, along with the order, sign and accuracy of the singular values
 * and the INFO it gives. Decomposition holds one such set; solved() works on a copy, so that a
 * test can solve the same input again under other settings and compare the bits. The calls go
 * through f77::bdsqr, except in one test that drives bidiagonal_qr and its batch of rotations
 * directly. DLASQ1 is wrapped at link time, so that a test can make it fail through a shared
 * variable.
 */
#include <numbers>

#include "f77/singular.h"
#include "lapack/checks.h"
#include "lapack/eigen/batch.h"
#include "lapack/eigen/bidiagonal_qr.h"

namespace vorn::test {
namespace {

/// When not 0, the INFO with which DLASQ1 gives up at once.
Index forced_failure = 0;

}  // namespace

// The linker sends the library's calls of DLASQ1 here.
extern "C" decltype(f77::dlasq1_) real_dlasq1 asm("__real_dlasq1_"), wrapped_dlasq1 asm("__wrap_dlasq1_");
// On a forced failure D and E stay as they came, so the caller returns or goes on from the given
// values.
extern "C" void wrapped_dlasq1(const Index* n, double* d, double* e, double* work, Index* info) {
  *info = forced_failure;
  if (forced_failure == 0) real_dlasq1(n, d, e, work, info);
}

namespace {

VORN_TYPED_SUITE(Bdsqr, Scalars);

template <Scalar T>
struct Decomposition {
  TwoDiagonals<RealOf<T>> b;
  Dense<T> vt, u, c;
  Index info = -99;

  Decomposition(const TwoDiagonals<RealOf<T>>& given, Index ncvt, Index nru, Index ncc,
                Random random = Random())
      : b(given),
        vt(random_matrix<T>(b.size(), ncvt, random)),
        u(random_matrix<T>(nru, b.size(), random)),
        c(random_matrix<T>(b.size(), ncc, random)) {}

  Decomposition solved(char uplo) const {
    Decomposition x = *this;
    Guarded<RealOf<T>> work(4 * b.size());
    f77::bdsqr(uplo, b.size(), vt.cols(), u.rows(), c.cols(), x.b.d.data(), x.b.e.data(), x.vt.data(),
               vt.ld(), x.u.data(), u.ld(), x.c.data(), c.ld(), work.data(), x.info);
    return x;
  }

  /// U·B·VT, which the rotations must keep.
  Dense<T> whole(char uplo) const {
    return product<T>(product<T>(u, b.template matrix<T>(uplo == 'U', uplo == 'L')), vt);
  }
};

TYPED_TEST(Bdsqr, KeepsTheProductsWithTheSameBitsInEverySetting) {
  using T = TypeParam;
  using R = RealOf<T>;
  struct Case {
    char uplo;
    Index n, ncvt, nru, ncc;
    double grading;  ///< from one row to the next; a strong one calls for sweeps without a shift
  };
  Random random;
  for (Case k : {Case{'U', 1, 2, 1, 1, 1},
                 {'L', 2, 2, 3, 1, 1},
                 {'U', 120, 120, 120, 3, 1},
                 {'L', 90, 37, 150, 40, 1},
                 {'U', 20, 5, 20, 20, 0.2},
                 {'U', 20, 20, 7, 1, 5},
                 {'L', 9, 0, 4, 2, 1},
                 {'U', 9, 0, 0, 2, 1}}) {
    SCOPED_TRACE(k.n);
    // With a grading of 0.2 and n = 20 the last factor is 0.2^19, about 5e-14.
    auto graded = [&](Index i) { return (random.uniform<R>() - R(0.3)) * std::pow(k.grading, i); };
    const Decomposition<T> given({k.n, graded, graded}, k.ncvt, k.nru, k.ncc), got = given.solved(k.uplo);
    ASSERT_EQ(got.info, 0);
    // In descending order, so that a last value of at least 0 makes all of them nonnegative.
    EXPECT_TRUE(std::is_sorted(got.b.d.data(), got.b.d.data() + k.n, std::greater<>()));
    EXPECT_GE(got.b.d(k.n - 1, 0), 0);
    // A lower B comes back in upper form, hence 'U' for the result and the given UPLO for the
    // input.
    EXPECT_TRUE(close_to(got.whole('U'), given.whole(k.uplo), 100 + k.n));
    // U takes the rotations from the right and C their adjoints from the left, so they cancel in
    // U·C. In VT^H·VT, below, they cancel as well.
    EXPECT_TRUE(close_to(product<T>(got.u, got.c), product<T>(given.u, given.c), k.n));
    EXPECT_TRUE(close_to(product<T>(adjoint(got.vt), got.vt), product<T>(adjoint(given.vt), given.vt), k.n));

    auto expect_the_same = [&] {
      const Decomposition<T> again = given.solved(k.uplo);
      EXPECT_TRUE(same_bits(again.vt, got.vt) && same_bits(again.u, got.u) && same_bits(again.c, got.c));
    };
    with_every_batch(k.n, expect_the_same);
    ScopedMemoryLimit no_memory;
    on_threads({3}, expect_the_same);
  }
}

TYPED_TEST(Bdsqr, FindsTheSingularValuesOfAMatrixOfOnes) {
  using R = RealOf<TypeParam>;
  constexpr Index n = 30;
  auto one = [](Index) { return 1; };
  for (Index vectors : {0, 1}) {
    const auto got = Decomposition<TypeParam>({n, one, one}, 0, vectors, 0).solved('l');
    // For k = 0 and n = 30 the value is 2·cos(π/61), about 1.997.
    for (Index k = 0; k < n; ++k)
      EXPECT_NEAR(got.b.d(k, 0), 2 * std::cos(std::numbers::pi * double(k + 1) / (2 * n + 1)),
                  40 * unit_roundoff<R>);
  }
}

TYPED_TEST(Bdsqr, FindsATinySingularValueToFullRelativeAccuracy) {
  using R = RealOf<TypeParam>;
  // The determinant is 1, and all singular values but one are near 16.
  constexpr Index n = 16;
  const TwoDiagonals<R> b(
      n, [](Index) { return 1; }, [](Index) { return 16; });
  const auto got = Decomposition<TypeParam>(b, 1, 0, 0).solved('U');
  // Fifteen values near 16 leave about 16^-15 = 2^-60 for the last one, so an error there that was
  // only small beside the norm would move the product far from 1.
  long double determinant = 1;
  for (Index k = 0; k < n; ++k) determinant *= got.b.d(k, 0);
  EXPECT_NEAR(double(determinant), 1, 10 * n * unit_roundoff<R>);
}

TEST(Bdsqr, FinishesTheValuesOnlyWhereTheQdIterationLeavesThemForIt) {
  Random random;
  const Decomposition<double> given(TwoDiagonals<double>::drawn(12, random), 0, 0, 0);
  const Dense<double> expected = given.solved('L').b.d;
  for (Index failure : {1, 2, 3}) {
    forced_failure = failure;
    const Decomposition<double> got = given.solved('L');
    // Back to 0 before the checks, so that later calls reach the real DLASQ1 again.
    forced_failure = 0;
    // Only 2 lets the QR iteration finish the values; 1 and 3 come back as INFO, with D as given.
    EXPECT_EQ(got.info, failure == 2 ? 0 : failure);
    EXPECT_TRUE(close_to(got.b.d, failure == 2 ? expected : given.b.d, 0));
  }
}

TEST(Bdsqr, AbsoluteAccuracyKeepsTheProductAndDropsWhatIsTinyBesideTheNorm) {
  using namespace lapack;
  constexpr Index n = 30;
  Random random;
  for (Index tiny : {Index{0}, n / 2, n - 1}) {
    auto b = TwoDiagonals<double>::drawn(n, random);
    b.d(tiny, 0) = 1e-20;
    const Decomposition<double> given(b, n, n, 0);
    Decomposition<double> got = given;
    const Vectors<double> targets[] = {{got.vt, Side::left, right_track}, {got.u, Side::right, left_track}};
    BatchedRotations<double>(n, targets).run([&](RotationSink<double>& sink) {
      EXPECT_TRUE(bidiagonal_qr({got.b.d.data(), got.b.e.data(), n}, sink, Accuracy::absolute));
    });
    EXPECT_EQ(norm(got.b.e), 0);
    // The element of 1e-20 is far below the rounding error of the norm, and must come out as an
    // exact 0.
    EXPECT_EQ(std::count(got.b.d.data(), got.b.d.data() + n, 0), 1);
    EXPECT_TRUE(close_to(got.whole('U'), given.whole('U'), 100 + n));
  }
}

TEST(Bdsqr, TakesTheFirstOfEqualValuesAndNegatesRowsOfVt) {
  const Decomposition<double> given({{3, 1, -5, 5}, {0, 0, 0}}, 2, 0, 0), got = given.solved('U');
  // The values sort to 5, 5, 3, 1 from rows 2, 3, 0 and 1; the first 5 was -5, so its row changes
  // sign.
  constexpr Index source[] = {2, 3, 0, 1};
  auto moved = [&](Index i, Index j) { return given.vt(source[i], j) * (i == 0 ? -1 : 1); };
  EXPECT_TRUE(same_values(got.vt, Dense<double>(4, 2, moved)));
}

TYPED_TEST(Bdsqr, NeverTakesANanForZeroAndAppliesEveryRotationOnFailure) {
  using T = TypeParam;
  using R = RealOf<T>;
  EXPECT_TRUE(is_nan(Decomposition<T>({{1, 2}, {nan<R>}}, 2, 2, 0).solved('U').b.d(0, 0)));
  EXPECT_GT(Decomposition<T>({{1, 2, 3}, {R(INFINITY), 1}}, 2, 2, 0).solved('U').info, 0);

  // The lower block converges, and the upper never does.
  const Decomposition<T> given({{1, 2, 3, 1, 2, 4}, {nan<R>, 1, 0, 1, 1}}, 6, 6, 0), got = given.solved('U');
  // The 0 in E splits B after row 2, and the two elements that have not converged are those of the
  // upper block.
  EXPECT_EQ(got.info, 2);
  auto lower_part = [](const Decomposition<T>& x) {
    const Range lower{3, 6};
    return product<T>(product<T>(x.u(all, lower), x.b.template matrix<T>(true, false)(lower, lower)),
                      x.vt(lower, all));
  };
  EXPECT_TRUE(close_to(lower_part(got), lower_part(given), 100));
}

}  // namespace
}  // namespace vorn::test
