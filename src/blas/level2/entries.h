// The public routines of BLAS level 2. Each reports its first illegal argument and then writes nothing.
#pragma once

#include "frame/scalar.h"

namespace vorn::blas::entry {

template <Scalar T>
void gemv(char trans, Index m, Index n, T alpha, const T* a, Index lda, const T* x, Index incx, T beta, T* y,
          Index incy);

/// xGER for real elements.
template <Scalar T>
void geru(Index m, Index n, T alpha, const T* x, Index incx, const T* y, Index incy, T* a, Index lda);

template <Scalar T>
void gerc(Index m, Index n, T alpha, const T* x, Index incx, const T* y, Index incy, T* a, Index lda);

template <Scalar T>
void trmv(char uplo, char trans, char diag, Index n, const T* a, Index lda, T* x, Index incx);

template <Scalar T>
void trsv(char uplo, char trans, char diag, Index n, const T* a, Index lda, T* x, Index incx);

}  // namespace vorn::blas::entry
