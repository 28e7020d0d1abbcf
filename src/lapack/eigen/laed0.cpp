// The divide-and-conquer eigensolver xLAED0 is the reference's, but checks one bound more. Where it
// multiplies the eigenvectors into the QSIZ-by-N matrix Q that reduced a dense matrix (the real ICOMPQ 1 and
// the complex routines) it keeps QSIZ rows in Q and in QSTORE, while the reference asks only for N of each:
// LDQ or LDQS between N and QSIZ led it past the arrays. Such a leading dimension is refused here, in its
// position.
#include "f77/tridiagonal_eigen.h"
#include "frame/errors.h"
#include "lapack/eigen/entries.h"
#include "lapack/precision.h"

extern "C" {
decltype(vorn::f77::slaed0_) checked_reference_slaed0;
decltype(vorn::f77::dlaed0_) checked_reference_dlaed0;
decltype(vorn::f77::claed0_) checked_reference_claed0;
decltype(vorn::f77::zlaed0_) checked_reference_zlaed0;
}

namespace vorn::lapack {

template <Real T>
void entry::real_laed0(Index icompq, Index qsiz, Index n, T* d, T* e, T* q, Index ldq, T* qstore, Index ldqs,
                       T* work, Index* iwork, Index& info) {
  const Index rows = icompq == 1 ? max(qsiz, n) : n;
  if (Index bad = first_illegal({{1, icompq < 0 || icompq > 2},
                                 {2, icompq == 1 && qsiz < max(0, n)},
                                 {3, n < 0},
                                 {7, ldq < max(1, rows)},
                                 {9, ldqs < max(1, rows)}}))
    return report<T>("LAED0", bad, info);
  auto reference = in_precision<T>(checked_reference_slaed0, checked_reference_dlaed0,
                                   checked_reference_slaed0, checked_reference_dlaed0);
  reference(&icompq, &qsiz, &n, d, e, q, &ldq, qstore, &ldqs, work, iwork, &info);
}

template <Scalar T>
void entry::complex_laed0(Index qsiz, Index n, RealOf<T>* d, RealOf<T>* e, T* q, Index ldq, T* qstore,
                          Index ldqs, RealOf<T>* rwork, Index* iwork, Index& info) {
  const Index rows = max(qsiz, n);
  if (Index bad = first_illegal(
          {{1, qsiz < max(0, n)}, {2, n < 0}, {6, ldq < max(1, rows)}, {8, ldqs < max(1, rows)}}))
    return report<T>("LAED0", bad, info);
  auto reference = in_precision<T>(checked_reference_claed0, checked_reference_zlaed0,
                                   checked_reference_claed0, checked_reference_zlaed0);
  reference(&qsiz, &n, d, e, q, &ldq, qstore, &ldqs, rwork, iwork, &info);
}

VORN_INSTANTIATE_REAL(entry::real_laed0);
VORN_INSTANTIATE_COMPLEX(entry::complex_laed0);

}  // namespace vorn::lapack
