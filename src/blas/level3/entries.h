// The public symmetric, Hermitian and triangular routines of level 3, with the manual's argument lists.
#pragma once

#include "frame/scalar.h"

namespace vorn::blas::entry {

template <Scalar T>
void symm(char side, char uplo, Index m, Index n, const T& alpha, const T* a, Index lda, const T* b,
          Index ldb, const T& beta, T* c, Index ldc);
template <Scalar T>
void hemm(char side, char uplo, Index m, Index n, const T& alpha, const T* a, Index lda, const T* b,
          Index ldb, const T& beta, T* c, Index ldc);

template <Scalar T>
void syrk(char uplo, char trans, Index n, Index k, T alpha, const T* a, Index lda, T beta, T* c, Index ldc);
template <Scalar T>
void herk(char uplo, char trans, Index n, Index k, RealOf<T> alpha, const T* a, Index lda, RealOf<T> beta,
          T* c, Index ldc);

template <Scalar T>
void syr2k(char uplo, char trans, Index n, Index k, T alpha, const T* a, Index lda, const T* b, Index ldb,
           T beta, T* c, Index ldc);
template <Scalar T>
void her2k(char uplo, char trans, Index n, Index k, T alpha, const T* a, Index lda, const T* b, Index ldb,
           RealOf<T> beta, T* c, Index ldc);

template <Scalar T>
void trmm(char side, char uplo, char transa, char diag, Index m, Index n, T alpha, const T* a, Index lda,
          T* b, Index ldb);
template <Scalar T>
void trsm(char side, char uplo, char transa, char diag, Index m, Index n, T alpha, const T* a, Index lda,
          T* b, Index ldb);

// The W forms. WORK serves the first thread, and any size will do. WORK(1) receives the size that this thread
// would like; LWORK = -1 only asks for that.

template <Scalar T>
void trmmw(char side, char uplo, char transa, char diag, Index m, Index n, T alpha, const T* a, Index lda,
           T* b, Index ldb, T* work, Index lwork);
template <Scalar T>
void trsmw(char side, char uplo, char transa, char diag, Index m, Index n, T alpha, const T* a, Index lda,
           T* b, Index ldb, T* work, Index lwork);

}  // namespace vorn::blas::entry
