// The extra-precise products y = alpha·op(A)·x + beta·y.
//
// Each element of y is one sum over its row of op(A), from left to right in the arithmetic that `precision`
// names, and is rounded to T once. So its bits depend neither on the storage of A nor on the processor.
// `order`, `trans` and `uplo` are codes; `order` says whether A is stored by rows or by columns.
// An unknown precision leaves y as it is. An illegal argument ends the program through `blas_error`.
#pragma once

#include "xblas/codes.h"
#include "xblas/row_view.h"

namespace vorn::xblas {

/// All of a product but its matrix.
template <Scalar T>
struct Update {
  T alpha;
  const T* x;
  const T* x_tail;  ///< null, or a second part of x with the same increment; the parts are summed apart
  Index incx;
  T beta;
  T* y;
  Index incy;
  Precision precision;
};

/// A is m by n. A zero alpha leaves A and x unread, and a zero beta y.
template <Scalar T>
void gemv_x(Index order, Index trans, Index m, Index n, const T* a, Index lda, const Update<T>& update);

/// A is m by n, in band storage; kl < m and ku < n.
template <Scalar T>
void gbmv_x(Index order, Index trans, Index m, Index n, Index kl, Index ku, const T* ab, Index ldab,
            const Update<T>& update);

/// A is symmetric or Hermitian.
template <Scalar T>
void symv_x(Structure structure, Index order, Index uplo, Index n, const T* a, Index lda,
            const Update<T>& update);

/// Prints a report and ends the program with `code` as its status. A negative code is minus the position of
/// an argument with an illegal `value`. An `explanation` replaces the line that says so.
[[noreturn, gnu::cold]] void blas_error(const char* routine, int code, Index value,
                                        const char* explanation = nullptr);

}  // namespace vorn::xblas
