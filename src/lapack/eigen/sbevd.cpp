// The divide-and-conquer band drivers xSBEVD and xHBEVD are the reference's but for order 1, where they
// take AB(1,1) as the eigenvalue whichever triangle AB holds. With the upper one the diagonal lies in row
// KD+1: that element is the eigenvalue here, as in xSBEV and xHBEV. A band that holds an Inf or a NaN is
// refused as the dense drivers refuse theirs (lapack/finite.h). Every other bit is the reference's.
#include "f77/symmetric_eigen.h"
#include "frame/options.h"
#include "lapack/eigen/entries.h"
#include "lapack/finite.h"
#include "lapack/precision.h"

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
  auto call = [&](Index lwork, T* data, T*) {
    in_precision<T>(sbevd_reference_ssbevd, sbevd_reference_dsbevd, sbevd_reference_ssbevd,
                    sbevd_reference_dsbevd)(&jobz, &uplo, &n, &kd, data ? data : ab, &ldab, w, z, &ldz, work,
                                            &lwork, iwork, &liwork, &info, 1, 1);
  };
  const bool query = lwork == -1 || liwork == -1;
  after_checks(
      info, {lwork, liwork}, n, call, [&] { return band_holds_non_finite(uplo, n, kd, ab, ldab); },
      [&] { refuse_non_finite<T>(info, failed_on_all_rows(jobz, n), lwork, ldab * n, 0, call); });
  take_diagonal(uplo, n, kd, ab, w, query, info);
}

template <Scalar T>
void entry::hbevd(char jobz, char uplo, Index n, Index kd, T* ab, Index ldab, RealOf<T>* w, T* z, Index ldz,
                  T* work, Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork,
                  Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    in_precision<T>(sbevd_reference_chbevd, sbevd_reference_zhbevd, sbevd_reference_chbevd,
                    sbevd_reference_zhbevd)(&jobz, &uplo, &n, &kd, data ? data : ab, &ldab, w, z, &ldz, work,
                                            &lwork, rwork, &lrwork, iwork, &liwork, &info, 1, 1);
  };
  const bool query = lwork == -1 || lrwork == -1 || liwork == -1;
  after_checks(
      info, {lwork, lrwork, liwork}, n, call, [&] { return band_holds_non_finite(uplo, n, kd, ab, ldab); },
      [&] { refuse_non_finite<T>(info, failed_on_all_rows(jobz, n), lwork, ldab * n, 0, call); });
  take_diagonal(uplo, n, kd, ab, w, query, info);
}

VORN_INSTANTIATE_REAL(entry::sbevd);
VORN_INSTANTIATE_COMPLEX(entry::hbevd);

}  // namespace vorn::lapack
