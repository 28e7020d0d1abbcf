// The divide-and-conquer band drivers find the eigenvalues of xSBEV and xHBEV, which share their reduction,
// at every order, bandwidth and triangle.
#include "f77/symmetric_eigen.h"
#include "lapack/checks.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(BandDivideAndConquer, Scalars);

// Runs both drivers on the same random band and compares their eigenvalues bit for bit.
// Eigenvectors are computed for 'V' but not compared, except at order 1.
TYPED_TEST(BandDivideAndConquer, FindTheEigenvaluesOfTheQrDriver) {
  using T = TypeParam;
  using R = RealOf<T>;
  Random random;
  // The bandwidth may reach or exceed the order: with n = 1 and kd = 3 only one of the four stored
  // rows belongs to the matrix.
  for (Index n : {1, 2, 5})
    for (Index kd : {0, 1, 3})
      for (char uplo : {'U', 'L'})
        for (char jobz : {'N', 'V'}) {
          SCOPED_TRACE(testing::Message() << "n=" << n << " kd=" << kd << " " << uplo << jobz);
          const bool upper = uplo == 'U';
          // A real diagonal in row KD+1 of an upper band, and in row 1 of a lower one.
          const Dense<T> ab(kd + 1, n, [&](Index i, Index) {
            return (upper ? i == kd : i == 0) ? T(random.uniform<R>()) : random.uniform<T>();
          });
          // Each driver overwrites its band, so each gets its own copy.
          Dense<T> ab_qr = ab, ab_dc = ab, z_qr(n, n), z_dc(n, n);
          Dense<R> w_qr(n, 1), w_dc(n, 1);
          // One size serves the real and complex drivers alike, with and without vectors. For n =
          // 5 it gives 76 elements in work and rwork, and 28 in iwork.
          Index info_qr = -99, info_dc = -99, lwork = 2 * n * n + 5 * n + 1, lrwork = 2 * n * n + 5 * n + 1,
                liwork = 5 * n + 3;
          Guarded<T> work(lwork);
          Guarded<R> rwork(lrwork);
          Guarded<Index> iwork(liwork);
          if constexpr (is_complex<T>) {
            f77::hbev(jobz, uplo, n, kd, ab_qr.data(), ab_qr.ld(), w_qr.data(), z_qr.data(), z_qr.ld(),
                      work.data(), rwork.data(), info_qr);
            f77::hbevd(jobz, uplo, n, kd, ab_dc.data(), ab_dc.ld(), w_dc.data(), z_dc.data(), z_dc.ld(),
                       work.data(), lwork, rwork.data(), lrwork, iwork.data(), liwork, info_dc);
          } else {
            f77::sbev(jobz, uplo, n, kd, ab_qr.data(), ab_qr.ld(), w_qr.data(), z_qr.data(), z_qr.ld(),
                      work.data(), info_qr);
            f77::sbevd(jobz, uplo, n, kd, ab_dc.data(), ab_dc.ld(), w_dc.data(), z_dc.data(), z_dc.ld(),
                       work.data(), lwork, iwork.data(), liwork, info_dc);
          }
          EXPECT_EQ(info_qr, 0);
          EXPECT_EQ(info_dc, 0);
          EXPECT_TRUE(same_bits(w_dc, w_qr));
          // A vector of one element is fixed only up to its sign or phase, and the driver must
          // return exactly 1.
          if (jobz == 'V' && n == 1) {
            EXPECT_EQ(z_dc(0, 0), T(1));
          }
        }
}

}  // namespace
}  // namespace vorn::test
