// The recursive QR factorisation xGEQRT3 is the reference's but for a matrix without columns: there the
// reference halves the columns, 0 again, for ever, until the stack runs out. With every argument legal it
// now has nothing to do. Every other call, and every bit, is the reference's.
#include "f77/orthogonal.h"
#include "lapack/precision.h"
#include "lapack/qr/entries.h"

extern "C" {
decltype(vorn::f77::sgeqrt3_) empty_reference_sgeqrt3;
decltype(vorn::f77::dgeqrt3_) empty_reference_dgeqrt3;
decltype(vorn::f77::cgeqrt3_) empty_reference_cgeqrt3;
decltype(vorn::f77::zgeqrt3_) empty_reference_zgeqrt3;
}

namespace vorn::lapack {

template <Scalar T>
void entry::geqrt3(Index m, Index n, T* a, Index lda, T* t, Index ldt, Index& info) {
  if (n == 0 && m >= 0 && lda >= max(m, Index{1}) && ldt >= 1) {
    info = 0;
    return;
  }
  in_precision<T>(empty_reference_sgeqrt3, empty_reference_dgeqrt3, empty_reference_cgeqrt3,
                  empty_reference_zgeqrt3)(&m, &n, a, &lda, t, &ldt, &info);
}

VORN_INSTANTIATE(entry::geqrt3);

}  // namespace vorn::lapack
