// The public matrix multiplies, with the manual's argument lists.
#pragma once

#include "frame/scalar.h"

namespace vorn::blas::entry {

template <Scalar T>
void gemm(char transa, char transb, Index m, Index n, Index k, T alpha, const T* a, Index lda, const T* b,
          Index ldb, T beta, T* c, Index ldc);

/// The same with a workspace, whose wanted size is left in `work[0]`. An `lwork` of -1 asks only for that;
/// any other that is too small makes the routine find its own memory.
template <Scalar T>
void gemmw(char transa, char transb, Index m, Index n, Index k, T alpha, const T* a, Index lda, const T* b,
           Index ldb, T beta, T* c, Index ldc, T* work, Index lwork);

}  // namespace vorn::blas::entry
