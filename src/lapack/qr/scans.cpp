// ILAxLR and ILAxLC, the scans with which xLARF and its kin skip the zero rows and columns of C, are the
// reference's but for an empty matrix. Before they scan, they look at the corners A(M,1) and A(M,N), or
// A(1,N) and A(M,N), even where there are no columns, or no rows: so a reflector applied from the right to
// a C without columns read C(M,1), past the caller's array. An empty matrix has no element other than 0,
// and here nothing of it is read.
#include "f77/auxiliary.h"
#include "lapack/precision.h"
#include "lapack/qr/entries.h"

extern "C" {
decltype(vorn::f77::ilaslr_) checked_reference_ilaslr;
decltype(vorn::f77::iladlr_) checked_reference_iladlr;
decltype(vorn::f77::ilaclr_) checked_reference_ilaclr;
decltype(vorn::f77::ilazlr_) checked_reference_ilazlr;
decltype(vorn::f77::ilaslc_) checked_reference_ilaslc;
decltype(vorn::f77::iladlc_) checked_reference_iladlc;
decltype(vorn::f77::ilaclc_) checked_reference_ilaclc;
decltype(vorn::f77::ilazlc_) checked_reference_ilazlc;
}

namespace vorn::lapack {

template <Scalar T>
Index entry::last_nonzero_row(Index m, Index n, const T* a, Index lda) {
  if (m <= 0 || n <= 0) return 0;
  return in_precision<T>(checked_reference_ilaslr, checked_reference_iladlr, checked_reference_ilaclr,
                         checked_reference_ilazlr)(&m, &n, a, &lda);
}

template <Scalar T>
Index entry::last_nonzero_column(Index m, Index n, const T* a, Index lda) {
  if (m <= 0 || n <= 0) return 0;
  return in_precision<T>(checked_reference_ilaslc, checked_reference_iladlc, checked_reference_ilaclc,
                         checked_reference_ilazlc)(&m, &n, a, &lda);
}

VORN_INSTANTIATE(entry::last_nonzero_row);
VORN_INSTANTIATE(entry::last_nonzero_column);

}  // namespace vorn::lapack
