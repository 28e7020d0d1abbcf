/*
 * Reduces random band matrices to tridiagonal form with the library and with a reference, and
 * compares the diagonals and Q. Reduction makes its input and calls the routine in its
 * constructor, so building two of them with equal arguments is the whole experiment.
 * expect_the_reference_result() builds the expected one once and the other anew in each setting.
 * The remaining tests cover the leading dimension of Q, directly and through a band driver.
 */
#include "f77/symmetric_eigen.h"
#include "lapack/checks.h"

namespace vorn::test {

extern "C" decltype(f77::ssbtrd_) reference_ssbtrd_;
extern "C" decltype(f77::dsbtrd_) reference_dsbtrd_;
extern "C" decltype(f77::chbtrd_) reference_chbtrd_;
extern "C" decltype(f77::zhbtrd_) reference_zhbtrd_;

namespace {

VORN_TYPED_SUITE(Sbtrd, Scalars);

// The generator is taken by value with a default, so two objects built with the same arguments
// start from the same band and the same Q. A routine that wants no Q must leave that random matrix
// as it was.
template <Scalar T>
struct Reduction {
  Dense<T> ab, q;
  Dense<RealOf<T>> d, e;

  /// The corner of the band's array that lies outside the matrix is NaN.
  Reduction(auto routine, char vect, char uplo, Index n, Index kd, Random random = Random())
      : ab(kd + 1, n,
           [&](Index i, Index j) {
             // The matrix row that array row i holds in column j. In an upper band with kd = 2,
             // column 0 has rows -2, -1 and 0, so only its last element is real data. The test is
             // for a capital 'U', and other letters get the lower layout.
             Index row = j + i - (uplo == 'U' ? kd : 0);
             return row >= 0 && row < n ? random.uniform<T>() : nan<T>;
           }),
        q(random_matrix<T>(n, n, random)),
        d(n, 1),
        e(n - 1, 1) {
    // Filled with NaN so that reading it before writing it would spoil the results.
    Guarded<T> work(n, nan<T>);
    Index ldab = ab.ld(), ldq = q.ld(), info = -99;
    routine(&vect, &uplo, &n, &kd, ab.data(), &ldab, d.data(), e.data(), q.data(), &ldq, work.data(), &info,
            1, 1);
    EXPECT_EQ(info, 0);
  }
};

/// The rotations and their order are the reference's, so the results are equal and not merely close.
template <Scalar T>
void expect_the_reference_result(char vect, char uplo, Index n, Index kd, auto in_settings) {
  SCOPED_TRACE(testing::Message() << vect << uplo << " n=" << n << " kd=" << kd);
  const Reduction<T> expected(
      in_precision<T>(reference_ssbtrd_, reference_dsbtrd_, reference_chbtrd_, reference_zhbtrd_), vect, uplo,
      n, kd);
  auto check = [&] {
    const Reduction<T> got(in_precision<T>(f77::ssbtrd_, f77::dsbtrd_, f77::chbtrd_, f77::zhbtrd_), vect,
                           uplo, n, kd);
    if constexpr (is_complex<T>) {
      // Except for the moduli of the off-diagonal, which are formed in a wider format.
      EXPECT_TRUE(close_to(got.e, expected.e, 0));
      EXPECT_TRUE(close_to(got.q, expected.q, n));
    } else {
      EXPECT_TRUE(same_values(got.e, expected.e));
      EXPECT_TRUE(same_values(got.q, expected.q));
    }
    EXPECT_TRUE(same_values(got.d, expected.d));
  };
  // The expected result is already built, so the settings and the memory limit affect only the
  // library's runs.
  in_settings(check);
  ScopedMemoryLimit no_memory;
  // Checks once more under the limit, where the result must be the same.
  check();
}

// The bandwidth runs past the order. With n = 2 and kd = 3 the array has eight elements, of which
// three lie in the triangle and the rest are NaN.
TYPED_TEST(Sbtrd, MatchesTheReferenceForEveryWidthOfASmallBand) {
  for (char vect : {'N', 'v', 'U'})
    for (char uplo : {'U', 'l'})
      for (Index n : {1, 2, 3, 4, 10, 17})
        for (Index kd = 0; kd <= n + 1; ++kd)
          expect_the_reference_result<TypeParam>(vect, uplo, n, kd, [](auto check) { check(); });
}

TYPED_TEST(Sbtrd, MatchesTheReferenceOverManyBatchesInEverySetting) {
  constexpr Index n = 165;
  auto everywhere = [](auto check) { with_every_batch(n, check); };
  expect_the_reference_result<TypeParam>('V', 'U', n, 2, everywhere);
  expect_the_reference_result<TypeParam>('U', 'L', n, 7, everywhere);
  expect_the_reference_result<TypeParam>('V', 'L', n, 60, everywhere);
}

TYPED_TEST(Sbtrd, ChecksTheLeadingDimensionOfQOnlyWhenQIsWanted) {
  using T = TypeParam;
  // At order 1 there are no off-diagonal elements, so one variable can stand for both d and e.
  T x{};
  RealOf<T> r{};
  Index info = -99;
  EXPECT_EQ(reported([&] { f77::sbtrd('N', 'U', 1, 0, &x, 1, &r, &r, &x, 0, &x, info); }), Report{});
  EXPECT_EQ(info, 0);
  // LDQ is the tenth argument, hence the 10 in the report and the -10 in info.
  EXPECT_EQ(reported([&] { f77::sbtrd('V', 'U', 1, 0, &x, 1, &r, &r, &x, 0, &x, info); }),
            illegal<T>(is_complex<T> ? "HBTRD" : "SBTRD", 10));
  EXPECT_EQ(info, -10);
}

/// The band driver passes its LDQ on to the reduction, and may be given 0 when it forms no vectors.
TYPED_TEST(Sbtrd, ServesABandDriverThatWantsNoVectors) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index n = 3, kd = 1, ldab = 2;
  // The tridiagonal matrix with 2 on the diagonal and -1 beside it, stored by its upper band.
  std::array<T, 6> ab = {T(0), T(2), T(-1), T(2), T(-1), T(2)};
  std::array<R, n> w{};
  std::array<T, 7 * n> work{};
  std::array<R, 7 * n> rwork{};
  std::array<Index, 5 * n> iwork{};
  std::array<Index, n> ifail{};
  T q{}, z{};
  Index m = -1, info = -99;
  // Range 'A' asks for all eigenvalues, so the bounds and indices only fill their places.
  const R vl = 0, vu = 0, abstol = 0;
  const Index il = 0, iu = 0;
  EXPECT_EQ(reported([&] {
              if constexpr (is_complex<T>)
                f77::hbevx('N', 'A', 'U', n, kd, ab.data(), ldab, &q, 0, vl, vu, il, iu, abstol, m, w.data(),
                           &z, 1, work.data(), rwork.data(), iwork.data(), ifail.data(), info);
              else
                f77::sbevx('N', 'A', 'U', n, kd, ab.data(), ldab, &q, 0, vl, vu, il, iu, abstol, m, w.data(),
                           &z, 1, work.data(), iwork.data(), ifail.data(), info);
            }),
            Report{});
  EXPECT_EQ(info, 0);
  EXPECT_EQ(m, n);
  const R root = std::sqrt(R(2)), tolerance = 8 * std::numeric_limits<R>::epsilon();
  // From 2 - 2 cos(k pi / 4) for k = 1, 2, 3.
  const std::array<R, n> expected = {2 - root, 2, 2 + root};
  for (Index i = 0; i < n; ++i) EXPECT_NEAR(w[i], expected[i], tolerance) << i;
}

}  // namespace
}  // namespace vorn::test
