// The divide-and-conquer band drivers xSBEVD and xHBEVD are the reference's but for order 1, where they
// take AB(1,1) as the eigenvalue whichever triangle AB holds. With the upper one the diagonal lies in row
// KD+1: that element is the eigenvalue here, as in xSBEV and xHBEV. Every other bit is the reference's.
#include "f77/symmetric_eigen.h"
#include "frame/options.h"
#include "lapack/eigen/entries.h"

extern "C" {
decltype(vorn::f77::ssbevd_) sbevd_reference_ssbevd;
decltype(vorn::f77::dsbevd_) sbevd_reference_dsbevd;
decltype(vorn::f77::chbevd_) sbevd_reference_chbevd;
decltype(vorn::f77::zhbevd_) sbevd_reference_zhbevd;
}

namespace vorn::lapack {
namespace {

/// Puts the diagonal of an upper band of order 1 in W(1), after a call of the reference that has answered
/// no query and found the arguments legal.
template <Scalar T>
void take_diagonal(char uplo, Index n, Index kd, const T* ab, RealOf<T>* w, bool query, Index info) {
  if (n == 1 && !query && info == 0 && lsame(uplo, 'U')) w[0] = real(ab[kd]);
}

}  // namespace

template <Real T>
void entry::sbevd(char jobz, char uplo, Index n, Index kd, T* ab, Index ldab, T* w, T* z, Index ldz, T* work,
                  Index lwork, Index* iwork, Index liwork, Index& info) {
  if constexpr (is_single<T>)
    sbevd_reference_ssbevd(&jobz, &uplo, &n, &kd, ab, &ldab, w, z, &ldz, work, &lwork, iwork, &liwork, &info,
                           1, 1);
  else
    sbevd_reference_dsbevd(&jobz, &uplo, &n, &kd, ab, &ldab, w, z, &ldz, work, &lwork, iwork, &liwork, &info,
                           1, 1);
  take_diagonal(uplo, n, kd, ab, w, lwork == -1 || liwork == -1, info);
}

template <Scalar T>
void entry::hbevd(char jobz, char uplo, Index n, Index kd, T* ab, Index ldab, RealOf<T>* w, T* z, Index ldz,
                  T* work, Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork,
                  Index& info) {
  if constexpr (is_single<T>)
    sbevd_reference_chbevd(&jobz, &uplo, &n, &kd, ab, &ldab, w, z, &ldz, work, &lwork, rwork, &lrwork, iwork,
                           &liwork, &info, 1, 1);
  else
    sbevd_reference_zhbevd(&jobz, &uplo, &n, &kd, ab, &ldab, w, z, &ldz, work, &lwork, rwork, &lrwork, iwork,
                           &liwork, &info, 1, 1);
  take_diagonal(uplo, n, kd, ab, w, lwork == -1 || lrwork == -1 || liwork == -1, info);
}

VORN_INSTANTIATE_REAL(entry::sbevd);
VORN_INSTANTIATE_COMPLEX(entry::hbevd);

}  // namespace vorn::lapack
