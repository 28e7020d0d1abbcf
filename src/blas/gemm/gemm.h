// The entries of the matrix multiply, and its form with a workspace. Without one, the library's own code
// calls `gemm` of blas/blas.h.
#pragma once

#include "blas/gemm/product.h"

namespace vorn::blas {

/// Computes the product, on threads if it is large. The first of them may work in `work`, which needs only
/// the alignment of a real.
template <Real T>
void multiply(const Product<T>& p, std::span<T> work = {});
void multiply(const Product<Complex64>& p, std::span<Complex64> work = {});
/// Single complex has no form with a workspace, and leaves one unused.
void multiply(const Product<Complex32>& p, std::span<Complex32> work = {});

/// The answer to a workspace query: what the first thread's block asks for.
template <Real T>
Index workspace_wanted(const Product<T>& p);
Index workspace_wanted(const Product<Complex64>& p);

}  // namespace vorn::blas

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
