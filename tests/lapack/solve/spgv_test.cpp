/*
 * Runs three drivers for packed generalized symmetric eigenproblems and checks residuals, reports
 * of bad arguments and workspace, and what remains after an inner solver fails. Eigenpairs calls
 * one driver from its constructor and keeps the values, vectors and INFO. Failures come from
 * wrappers around DSPEVD and DSPEVX that read the shared forced_failure, so a test must set it
 * just before the call and clear it straight after.
 */
#include "f77/symmetric_eigen.h"
#include "support/layouts.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

/// When not 0, the INFO with which DSPEVD and DSPEVX pretend to fail.
Index forced_failure = 0;

}  // namespace

// The linker sends the library's calls of those two here.
extern "C" decltype(f77::dspevd_) real_dspevd asm("__real_dspevd_"), wrapped_dspevd asm("__wrap_dspevd_");
// The real routine finishes first, so the values and vectors are genuine and only INFO is
// replaced. The two trailing sizes are the hidden Fortran lengths of jobz and uplo, passed on as
// 1.
extern "C" void wrapped_dspevd(const char* jobz, const char* uplo, const Index* n, double* ap, double* w,
                               double* z, const Index* ldz, double* work, const Index* lwork, Index* iwork,
                               const Index* liwork, Index* info, std::size_t, std::size_t) {
  real_dspevd(jobz, uplo, n, ap, w, z, ldz, work, lwork, iwork, liwork, info, 1, 1);
  if (forced_failure != 0) *info = forced_failure;
}

extern "C" decltype(f77::dspevx_) real_dspevx asm("__real_dspevx_"), wrapped_dspevx asm("__wrap_dspevx_");
extern "C" void wrapped_dspevx(const char* jobz, const char* range, const char* uplo, const Index* n,
                               double* ap, const double* vl, const double* vu, const Index* il,
                               const Index* iu, const double* abstol, Index* m, double* w, double* z,
                               const Index* ldz, double* work, Index* iwork, Index* ifail, Index* info,
                               std::size_t, std::size_t, std::size_t) {
  real_dspevx(jobz, range, uplo, n, ap, vl, vu, il, iu, abstol, m, w, z, ldz, work, iwork, ifail, info, 1, 1,
              1);
  if (forced_failure != 0) *info = forced_failure;
}

namespace {

VORN_TYPED_SUITE(PackedGeneralized, Scalars);

enum class Driver { qr, division, selected };

/// A Hermitian matrix with `shift` added to its diagonal.
template <Scalar T>
Dense<T> hermitian(Index n, RealOf<T> shift, Random& random) {
  Dense<T> g = random_matrix<T>(n, n, random);
  return {n, n, [&](Index i, Index j) { return g(i, j) + conj(g(j, i)) + T(i == j ? shift : 0); }};
}

template <Scalar T>
struct Eigenpairs {
  using R = RealOf<T>;
  // Only the selecting driver writes count; for the others it stays at the order of the matrix.
  Index count, info = -99;
  Guarded<R> w;
  Dense<T> z;  ///< with one column of ones more than the drivers may touch

  /// The selecting driver is asked for all but the first and the last pair.
  Eigenpairs(Driver driver, Index type, Uplo uplo, const Dense<T>& a, const Dense<T>& b)
      : count(a.rows()), w(a.rows()), z(a.rows(), a.rows() + 1, [](Index, Index) { return 1; }) {
    // Enough for any of the drivers: with n = 39 this is 3357, while the division driver asks for
    // 1 + 6n + 2n^2 = 3277 reals.
    const Index n = a.rows(), room = 2 * n * n + 8 * n + 3;
    Dense<T> ap = packed(uplo, a), bp = packed(uplo, b);
    Guarded<T> work(room);
    Guarded<R> rwork(room);
    Guarded<Index> iwork(room), ifail(n);
    // The pack is empty for real problems and carries rwork for complex ones. Both lambdas are
    // called each time, and the driver tests inside let just one routine run.
    auto call = [&](auto... real_work) {
      if (driver == Driver::qr)
        f77::hpgv(type, 'V', letter(uplo), n, ap.data(), bp.data(), w.data(), z.data(), z.ld(), work.data(),
                  real_work..., info);
      if (driver == Driver::selected)
        f77::hpgvx(type, 'v', 'i', letter(uplo), n, ap.data(), bp.data(), R(0), R(0), 2, n - 1, R(0), count,
                   w.data(), z.data(), z.ld(), work.data(), real_work..., iwork.data(), ifail.data(), info);
    };
    auto divide = [&](auto... real_work) {
      if (driver == Driver::division)
        f77::hpgvd(type, 'V', letter(uplo), n, ap.data(), bp.data(), w.data(), z.data(), z.ld(), work.data(),
                   room, real_work..., iwork.data(), room, info);
    };
    if constexpr (is_complex<T>) {
      call(rwork.data());
      divide(rwork.data(), room);
    } else {
      call();
      divide();
    }
  }
};

TYPED_TEST(PackedGeneralized, EveryDriverSolvesEveryTypeOfProblem) {
  using T = TypeParam;
  constexpr Index n = 39;
  ScopedThreads threads(3);
  Random random;
  // The shift raises the eigenvalues of b by 39, as b has to be positive definite; a may be
  // indefinite.
  const Dense<T> a = hermitian<T>(n, 0, random), b = hermitian<T>(n, n, random);
  for (Driver driver : {Driver::qr, Driver::division, Driver::selected})
    for (Index type : {1, 2, 3})
      for (Uplo uplo : both_triangles) {
        SCOPED_TRACE(testing::Message() << "driver " << int(driver) << " type " << type << letter(uplo));
        Eigenpairs<T> found(driver, type, uplo, a, b);
        ASSERT_EQ(found.info, 0);
        ASSERT_EQ(found.count, driver == Driver::selected ? n - 2 : n);
        Matrix<T> z = found.z(all, {0, found.count});
        Dense<T> scaled(n, found.count, [&](Index i, Index j) { return z(i, j) * found.w[j]; });
        // Type 1 is a z = b z w, type 2 is a b z = z w and type 3 is b a z = z w, so only type 1
        // has b on the right.
        Dense<T> left = product<T>(type == 1 ? a : type == 2 ? product<T>(a, b) : product<T>(b, a), z);
        EXPECT_LT(relative_error(left, type == 1 ? product<T>(b, scaled) : scaled), 10 * n);
      }
}

TYPED_TEST(PackedGeneralized, AnIndefiniteBAndIllegalArgumentsAreReported) {
  using T = TypeParam;
  Dense<T> a = identity<T>(4), b = a;
  b(1, 1) = -1;
  // The second leading minor of b is -1, so its factorization stops at 2, which is reported on top
  // of the order 4.
  for (Driver driver : {Driver::qr, Driver::division, Driver::selected})
    EXPECT_EQ(Eigenpairs<T>(driver, 1, Uplo::lower, a, b).info, 4 + 2);

  auto report_of = [&](Driver driver) {
    return reported([&] { EXPECT_EQ(Eigenpairs<T>(driver, 4, Uplo::upper, a, a).info, -1); });
  };
  EXPECT_EQ(report_of(Driver::qr), illegal<T>(is_complex<T> ? "HPGV/ZHPGV " : "SPGV/DSPGV ", 1));
  EXPECT_EQ(report_of(Driver::division), illegal<T>(is_complex<T> ? "HPGVD" : "SPGVD", 1));
  EXPECT_EQ(report_of(Driver::selected), illegal<T>(is_complex<T> ? "HPGVX" : "SPGVX", 1));
}

TEST(PackedGeneralized, WorkspaceAnswersAreRoundedUpAndEnforced) {
  constexpr Index n = 2895;
  float* none = nullptr;
  float length = 0;
  Index integers = 0, info = -99;
  f77::spgvd(1, 'V', 'U', n, none, none, none, none, n, &length, 1, &integers, -1, info);
  EXPECT_EQ(info, 0);
  // The need is 16779421, an odd number above 2^24, where floats are 2 apart. Rounding to nearest
  // even would answer 16779420, one too few, so the answer has to be the next float up.
  EXPECT_EQ(Index(length), 1 + 6 * n + 2 * n * n + 1);
  EXPECT_EQ(integers, 3 + 5 * n);

  Complex32 complex_length = 0;
  auto complex_call = [&](Index lwork, Index lrwork, Index liwork) {
    return reported([&] {
             f77::hpgvd<Complex32>(1, 'V', 'U', 5, nullptr, nullptr, none, nullptr, 5, &complex_length, lwork,
                                   &length, lrwork, &integers, liwork, info);
           })
        .position;
  };
  // A single -1 among the three lengths makes the call a query. For order 5 the answers are 10, 76
  // and 28, and below each in turn is made one too short.
  EXPECT_EQ(complex_call(0, -1, 0), 0);
  EXPECT_EQ(complex_length, Complex32(10));
  EXPECT_EQ(length, 76);
  EXPECT_EQ(integers, 28);
  EXPECT_EQ(complex_call(9, 76, 28), 11);
  EXPECT_EQ(complex_call(10, 75, 28), 13);
  EXPECT_EQ(complex_call(10, 76, 27), 15);
}

TEST(PackedGeneralized, AFailureTransformsTheVectorsBeforeItAndNeverMoreThanThereAre) {
  constexpr Index n = 3;
  Dense<double> a(n, n, [](Index i, Index j) { return i == j ? i : 0; });
  Dense<double> b(n, n, [](Index i, Index j) { return i == j ? 4 : 0; });
  for (Index failure : {2, 6}) {
    forced_failure = failure;
    Eigenpairs<double> found(Driver::division, 1, Uplo::upper, a, b);
    forced_failure = 0;
    EXPECT_EQ(found.info, failure);
    // The factor of b is 2 on the diagonal, so a transformed unit vector has 0.5 and an untouched
    // one 1. Failure 2 transforms one vector; failure 6 would mean five, but there are three, and
    // the column of ones must survive.
    for (Index j = 0; j < n; ++j) EXPECT_EQ(std::abs(found.z(j, j)), j < failure - 1 ? 0.5 : 1);
    EXPECT_EQ(found.z(0, n), 1);
  }

  forced_failure = 1;  // the selecting driver then counts only the vectors that it transforms
  Eigenpairs<double> middle(Driver::selected, 1, Uplo::upper, a, b);
  forced_failure = 0;
  // The one selected pair is the second, so its vector has its 1 in row 1, left untransformed.
  EXPECT_TRUE(middle.info == 1 && middle.count == 0 && std::abs(middle.z(1, 0)) == 1);
}

}  // namespace
}  // namespace vorn::test
