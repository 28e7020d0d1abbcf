// The extra-precise products y = alpha·op(A)·x + beta·y.
//
// Each element of y is one sum over its row of op(A), from left to right in the arithmetic that `precision`
// names, and is rounded to T once. So its bits depend neither on the storage of A nor on the processor.
// An unknown precision leaves y as it is. An illegal argument ends the program with a message.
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
void gemv_x(Op op, Index m, Index n, const T* a, Index lda, const Update<T>& update);

/// A is m by n, in band storage; kl < m and ku < n.
template <Scalar T>
void gbmv_x(Op op, Index m, Index n, Index kl, Index ku, const T* ab, Index ldab, const Update<T>& update);

/// A is symmetric or Hermitian.
template <Scalar T>
void symv_x(Structure structure, Uplo uplo, Index n, const T* a, Index lda, const Update<T>& update);

}  // namespace vorn::xblas
