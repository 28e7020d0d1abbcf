// The eigensolver of relatively robust representations reads no count that it did not write: of an empty
// matrix it counts no eigenvectors, whatever its stack held before, and where it finds no eigenvalue it
// refines none, whatever its workspace held. Otherwise it gives the reference's bits.
#include <vorn.h>

#include "f77/tridiagonal_eigen.h"
#include "lapack/checks.h"
#include "support/oracles.h"
#include "support/settings.h"
#include "support/soiled_stack.h"

namespace vorn::test {

extern "C" decltype(f77::sstemr_) reference_sstemr_;
extern "C" decltype(f77::dstemr_) reference_dstemr_;
extern "C" decltype(f77::cstemr_) reference_cstemr_;
extern "C" decltype(f77::zstemr_) reference_zstemr_;

namespace {

VORN_TYPED_SUITE(Stemr, Scalars);

/// The C entry of xSTEMR, or with `driver` that of xSTEGR; its INFO.
template <Scalar T>
Index c_entry(bool driver, char jobz, char range, Index n, RealOf<T>* d, RealOf<T>* e, RealOf<T> vl,
              RealOf<T> vu, Index& m, RealOf<T>* w, T* z, Index ldz, Index nzc, Index* isuppz, Index& tryrac,
              Index il = 1, Index iu = 1) {
  Index info = -99;
  auto stemr = in_precision<T>(::sstemr, ::dstemr, ::cstemr, ::zstemr);
  auto stegr = in_precision<T>(::sstegr, ::dstegr, ::cstegr, ::zstegr);
  using Z = std::remove_pointer_t<decltype(in_precision<T>(
      static_cast<float*>(nullptr), static_cast<double*>(nullptr), static_cast<vorn_complex*>(nullptr),
      static_cast<vorn_doublecomplex*>(nullptr)))>;
  Z* zz = reinterpret_cast<Z*>(z);
  if (driver)
    stegr(jobz, range, n, d, e, vl, vu, il, iu, 0, &m, w, zz, ldz, isuppz, &info);
  else
    stemr(jobz, range, n, d, e, vl, vu, il, iu, &m, w, zz, ldz, &nzc, isuppz, &tryrac, &info);
  return info;
}

TYPED_TEST(Stemr, CountsNoEigenvectorsOfAnEmptyMatrixWhateverTheStackHeld) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (unsigned char byte : {0x00, 0x01, 0x5A, 0xA5, 0xFF})
    for (bool driver : {false, true})
      for (Index nzc : {Index{0}, Index{-1}}) {
        if (driver && nzc < 0) continue;
        SCOPED_TRACE(testing::Message()
                     << "stack byte " << int(byte) << (driver ? " STEGR" : " STEMR") << " nzc=" << nzc);
        R d = 0, e = 0, w = -5;
        T z = T(-5);
        Index m = -5, isuppz[2] = {-5, -5}, tryrac = 1, info = -99;
        const Report report = reported([&] {
          soil_stack(byte);
          info = c_entry<T>(driver, 'V', 'V', 0, &d, &e, R(0), R(1), m, &w, &z, 1, nzc, isuppz, tryrac);
        });
        EXPECT_EQ(report, Report{});
        EXPECT_EQ(info, 0);
        if (nzc < 0)
          EXPECT_EQ(z, T(0));  // the columns that the eigenvectors need
        else
          EXPECT_EQ(m, 0);
      }
}

TYPED_TEST(Stemr, TakesTheEmptyRangeOfIndicesOfAnEmptyMatrix) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (bool driver : {false, true})
    for (char jobz : {'N', 'V'})
      for (Index nzc : {Index{0}, Index{-1}}) {
        if (driver && nzc < 0) continue;
        SCOPED_TRACE(testing::Message() << (driver ? "STEGR " : "STEMR ") << jobz << " nzc=" << nzc);
        R d = 0, e = 0, w = -5;
        T z = T(-5);
        Index m = -5, isuppz[2] = {-5, -5}, tryrac = 1, info = -99;
        EXPECT_EQ(reported([&] {
                    info = c_entry<T>(driver, jobz, 'I', 0, &d, &e, R(0), R(0), m, &w, &z, 1, nzc, isuppz,
                                      tryrac, 1, 0);
                  }),
                  Report{});
        EXPECT_EQ(info, 0);
        if (nzc >= 0) {
          EXPECT_EQ(m, 0);
        }
      }
  // Any other empty range is refused, as it is at every other order.
  R d = 0, e = 0, w = -5;
  T z = T(-5);
  Index m = -5, isuppz[2], tryrac = 1;
  EXPECT_EQ(reported([&] {
              c_entry<T>(false, 'N', 'I', 0, &d, &e, R(0), R(0), m, &w, &z, 1, 0, isuppz, tryrac, 2, 1);
            }),
            illegal<T>("STEMR", 8));
}

/// What xSTEMR gives for a matrix that warrants relative accuracy, with no eigenvalue in (VL, VU].
template <Scalar T>
struct NoEigenvalue {
  using R = RealOf<T>;
  Index n, m = -5, tryrac = 1, info = -99;
  std::vector<R> d, e, w;
  std::vector<T> z;
  std::vector<Index> isuppz;

  NoEigenvalue(Index n, char jobz, bool reference, unsigned char iwork_byte)
      : n(n), d(n), e(n), w(n, R(-5)), z(n * n, T(-5)), isuppz(2 * n, -5) {
    for (Index i = 0; i < n; ++i) {
      d[i] = R(4 + i % 3);
      e[i] = R(0.5);
    }
    auto stemr = reference ? in_precision<T>(reference_sstemr_, reference_dstemr_, reference_cstemr_,
                                             reference_zstemr_)
                           : in_precision<T>(f77::sstemr_, f77::dstemr_, f77::cstemr_, f77::zstemr_);
    char range = 'V';
    R vl = 100, vu = 200, work_answer = 0;
    Index il = 1, iu = 1, ldz = n, nzc = n, query = -1, iwork_answer = 0;
    auto call = [&](R* work, const Index* lwork, Index* iwork, const Index* liwork) {
      stemr(&jobz, &range, &n, d.data(), e.data(), &vl, &vu, &il, &iu, &m, w.data(), z.data(), &ldz, &nzc,
            isuppz.data(), &tryrac, work, lwork, iwork, liwork, &info, 1, 1);
    };
    call(&work_answer, &query, &iwork_answer, &query);
    Index lwork = Index(work_answer), liwork = iwork_answer;
    std::vector<R> work(lwork);
    std::vector<Index> iwork(liwork);
    std::memset(iwork.data(), iwork_byte, iwork.size() * sizeof(Index));
    call(work.data(), &lwork, iwork.data(), &liwork);
  }
};

TYPED_TEST(Stemr, RefinesNoEigenvalueWhereItFoundNone) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (Index n = 3; n <= 40; n += n < 8 ? 1 : 8)
    for (char jobz : {'N', 'V'}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " " << jobz);
      // The reference passes over the blocks without work where its workspace held zeros.
      const NoEigenvalue<T> expected(n, jobz, true, 0x00), got(n, jobz, false, 0x5A);
      EXPECT_EQ(expected.tryrac, 1);
      EXPECT_EQ(got.info, expected.info);
      EXPECT_EQ(got.m, 0);
      EXPECT_EQ(got.tryrac, expected.tryrac);
      EXPECT_TRUE(identical(got.w, expected.w));
      EXPECT_TRUE(identical(got.z, expected.z));
      // The C entry, whose workspace may lie where the stack held anything.
      std::vector<R> d(n, R(4)), e(n, R(0.5)), w(n);
      std::vector<T> z(n * n);
      std::vector<Index> isuppz(2 * n);
      Index m = -5, tryrac = 1, info = -99;
      soil_stack(0x5A);
      info = c_entry<T>(false, jobz, 'V', n, d.data(), e.data(), R(100), R(200), m, w.data(), z.data(), n, n,
                        isuppz.data(), tryrac);
      EXPECT_EQ(info, 0);
      EXPECT_EQ(m, 0);
    }
}

}  // namespace
}  // namespace vorn::test
