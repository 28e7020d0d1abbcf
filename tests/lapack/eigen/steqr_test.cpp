/*
 * Tests the QR iteration on tridiagonal matrices along three routes: without vectors, with batched
 * rotations, and serially when memory is refused. Solution copies its input, runs steqr in its
 * constructor and keeps the outputs, so most tests build one per path and inspect it. They cover
 * extreme scales, NaN and infinity, agreement between the paths, the mark left in the workspace,
 * and the threads and memory used.
 */
#include <numbers>

#include "f77/tridiagonal_eigen.h"
#include "lapack/checks.h"
#include "lapack/eigen/tridiagonal_qr.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Steqr, Scalars);

// `batched` and `serial` make the same call and differ only in the memory limit under which it
// runs.
enum class Path { values, batched, serial };
constexpr Path paths[] = {Path::values, Path::batched, Path::serial};

template <Scalar T>
struct Solution {
  using R = RealOf<T>;
  TwoDiagonals<R> t;
  Dense<T> z;
  Guarded<R> work;
  Index info = -99;

  /// Updates `start` if there is one.
  Solution(Path path, const TwoDiagonals<R>& given, const Dense<T>* start = nullptr)
      : t(given), z(start ? *start : Dense<T>(t.size(), t.size())), work(max(1, 2 * t.size() - 2)) {
    // Lives until the constructor ends and so covers the call, while the members above were
    // allocated before it took hold.
    std::optional<ScopedMemoryLimit> limit;
    if (path == Path::serial) limit.emplace();
    // `values` ignores a given start. Otherwise a start is multiplied by the rotations, and
    // without one the routine sets up the identity itself.
    const char compz = path == Path::values ? 'n' : start ? 'V' : 'i';
    f77::steqr(compz, t.size(), t.d.data(), t.e.data(), z.data(), z.ld(), work.data(), info);
  }

  bool sorted() const { return std::is_sorted(t.d.data(), t.d.data() + t.size()); }
};

TYPED_TEST(Steqr, FindsTheSpectrumOfTheSecondDifferenceAtAnyScale) {
  using R = RealOf<TypeParam>;
  using Limits = std::numeric_limits<R>;
  // At the largest scale the diagonal is half the largest number, and the eigenvalues, all below 4
  // * scale, still fit. At the smallest, order 40 has an eigenvalue near 0.006 * 64 = 0.38 of the
  // least normal number.
  for (Path path : paths)
    for (Index n : {0, 1, 2, 3, 40})
      for (R scale : {R(1), Limits::max() / 4, 64 * Limits::min()}) {
        const TwoDiagonals<R> t(
            n, [=](Index) { return 2 * scale; }, [=](Index) { return -scale; });
        const Solution<TypeParam> got(path, t);
        ASSERT_EQ(got.info, 0);
        for (Index k = 0; k < n; ++k)
          EXPECT_NEAR(got.t.d(k, 0) / scale,
                      2 - 2 * std::cos(std::numbers::pi * double(k + 1) / double(n + 1)),
                      50 * unit_roundoff<R>)
              << "order " << n << ", scale " << scale;
      }
}

TYPED_TEST(Steqr, KeepsACouplingBetweenElementsWhoseSumOverflows) {
  using R = RealOf<TypeParam>;
  // Two such elements add up to 1.2 times the largest number. A test of the coupling against that
  // infinite sum would drop it and give d twice, instead of 0.9 d and 1.1 d.
  const R d = std::numeric_limits<R>::max() * R(0.6);
  for (Path path : paths) {
    const Solution<TypeParam> got(path, {{d, d}, {d / 10}});
    EXPECT_NEAR(got.t.d(0, 0) / d, 0.9, 8 * unit_roundoff<R>);
    EXPECT_NEAR(got.t.d(1, 0) / d, 1.1, 8 * unit_roundoff<R>);
  }
}

TEST(Steqr, TheClassicalIterationFindsTheSameValuesWithoutVectorsOrWork) {
  constexpr Index n = 40;
  Random random;
  auto t = TwoDiagonals<double>::drawn(n, random);
  const Solution<double> expected(Path::serial, t);
  // Overwrites t, so the expected solution has to be made first. The return value is what the
  // serial path leaves in work[0], and the values come unsorted, hence the sort below.
  EXPECT_EQ(lapack::serial_tridiagonal_qr<double>({t.d.data(), t.e.data(), n}, {}, nullptr),
            expected.work[0]);
  std::sort(t.d.data(), t.d.data() + n);
  EXPECT_TRUE(same_bits(t.d, expected.t.d));
}

TYPED_TEST(Steqr, DecomposesOnEveryPathWithTheSameBitsInEverySetting) {
  using T = TypeParam;
  constexpr Index n = 170;
  Random random;
  auto t = TwoDiagonals<RealOf<T>>::drawn(n, random);
  // Splits the matrix into blocks of 21, 2, 1 and 146 rows.
  t.e(20, 0) = t.e(22, 0) = t.e(23, 0) = 0;
  const Solution<T> batched(Path::batched, t), serial(Path::serial, t);
  for (const Solution<T>* got : {&batched, &serial}) {
    EXPECT_EQ(got->info, 0);
    EXPECT_TRUE(got->sorted());
    EXPECT_TRUE(is_similarity(t.template matrix<T>(), got->z, got->t.template matrix<T>()));
    for (Index j = 0; j < n; ++j) {
      // Each column is scaled so that its largest element is real and not negative, which settles
      // the phase that a similarity leaves open.
      T largest = *std::ranges::max_element(&got->z(0, j), &got->z(0, j) + n, {}, magnitude<T>);
      EXPECT_EQ(largest, T(magnitude(largest))) << "column " << j;
    }
  }
  EXPECT_TRUE(same_bits(Solution<T>(Path::values, t).t.d, batched.t.d));
  with_every_batch(n, [&] { EXPECT_TRUE(same_bits(Solution<T>(Path::batched, t).z, batched.z)); });
}

TYPED_TEST(Steqr, MultipliesAGivenMatrixWithoutNormalisingIt) {
  using T = TypeParam;
  constexpr Index n = 45;
  Random random;
  const auto t = TwoDiagonals<RealOf<T>>::drawn(n, random);
  const Dense<T> q = random_matrix<T>(n, n, random);
  // q is random and not unitary, so the routine must return q times the eigenvectors as they are.
  // Only then does z t z^H reproduce q t q^H.
  const Dense<T> a = product<T>(product<T>(q, t.template matrix<T>()), adjoint<T>(q));
  for (Path path : {Path::batched, Path::serial}) {
    const Solution<T> got(path, t, &q);
    EXPECT_TRUE(close_to(product<T>(product<T>(got.z, got.t.template matrix<T>()), adjoint<T>(got.z)), a, n));
  }
}

TYPED_TEST(Steqr, ConvergesWhereABulgeWouldUnderflow) {
  using T = TypeParam;
  using R = RealOf<T>;
  // The square of root * unit_roundoff lies below the least normal number. With a zero diagonal
  // the large coupling alone gives eigenvalues close to plus and minus `large`, and it stands at
  // either end of the matrix in turn.
  const R root = std::sqrt(safe_minimum<R>);
  for (Path path : paths)
    for (auto [large, tiny] : {std::pair{R(1), root * unit_roundoff<R>}, {1 / (8 * root), 8 * root}})
      for (const std::vector<R>& e : {std::vector{large, tiny, tiny}, {tiny, tiny, large}}) {
        const Solution<T> got(path, {{0, 0, 0, 0}, e});
        EXPECT_EQ(got.info, 0) << large;
        EXPECT_NEAR(got.t.d(3, 0) / large, 1, 4 * unit_roundoff<R>);
      }
}

TYPED_TEST(Steqr, NeverTakesANanForZeroAndLeavesZUprightOnFailure) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (Path path : paths) {
    EXPECT_TRUE(is_nan(Solution<T>(path, {{1, 2}, {nan<R>}}).t.d(0, 0)));
    EXPECT_TRUE(is_nan(Solution<T>(path, {{1, nan<R>}, {R(1)}}).t.d(0, 0)));
    EXPECT_GT(Solution<T>(path, {{1, 2, 3}, {1, R(INFINITY)}}).info, 0);

    // The first block converges, and the second never does.
    const TwoDiagonals<R> t({1, 2, 4, 1, 2, 3}, {1, 1, 0, nan<R>, 1});
    const Solution<T> got(path, t);
    EXPECT_EQ(got.info, 2);
    if (path == Path::values) continue;
    // The first three columns of z must still belong to the first three values, although the call
    // failed.
    auto corner = [](const Dense<T>& a) { return Dense<T>(3, 3, a); };
    EXPECT_TRUE(
        is_similarity(corner(t.template matrix<T>()), corner(got.z), corner(got.t.template matrix<T>())));
  }
}

TEST(Steqr, MarksItsPathInWork) {
  // `pairs` falls into two blocks of two rows, for which the serial path marks 0, while `hopeless`
  // cannot converge. The marks of the batched path end in .5.
  const TwoDiagonals<double> pairs({1, 2, 3, 4}, {1, 0, 1}), hopeless({1, 2, 3}, {NAN, 1});
  EXPECT_EQ(Solution<double>(Path::batched, pairs).work[0], 3.5);
  EXPECT_EQ(Solution<double>(Path::batched, hopeless).work[0], 90.5);
  EXPECT_EQ(Solution<double>(Path::serial, pairs).work[0], 0);
  EXPECT_GE(Solution<double>(Path::serial, {{1, 2, 3}, {1, 1}}).work[0], 1);
}

TYPED_TEST(Steqr, ForksAndAllocatesOnlyForLargeMatrices) {
  ScopedThreads threads(8);
  Random random;
  // Each call draws a new matrix, so the two calls at order 25 measure different ones.
  auto taken = [&](Index n) {
    return footprint(
        [&] { Solution<TypeParam>(Path::batched, TwoDiagonals<RealOf<TypeParam>>::drawn(n, random)); });
  };
  EXPECT_EQ(taken(25).regions + taken(25).heap_blocks, 0);
  EXPECT_EQ(taken(150).regions, 1);
}

}  // namespace
}  // namespace vorn::test
