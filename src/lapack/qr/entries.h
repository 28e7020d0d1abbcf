// The public QR factorisation, and the generation and application of orthogonal and unitary factors.
#pragma once

#include "frame/scalar.h"

namespace vorn::lapack::entry {

template <Scalar T>
void geqrf(Index m, Index n, T* a, Index lda, T* tau, T* work, Index lwork, Index& info);

template <Scalar T>
void orgqr(Index m, Index n, Index k, T* a, Index lda, const T* tau, T* work, Index lwork, Index& info);

template <Scalar T>
void ormqr(char side_letter, char trans, Index m, Index n, Index k, const T* a, Index lda, const T* tau, T* c,
           Index ldc, T* work, Index lwork, Index& info);

template <Scalar T>
void orgtr(char uplo_letter, Index n, T* a, Index lda, const T* tau, T* work, Index lwork, Index& info);

template <Scalar T>
void ormtr(char side_letter, char uplo_letter, char trans, Index m, Index n, const T* a, Index lda,
           const T* tau, T* c, Index ldc, T* work, Index lwork, Index& info);

}  // namespace vorn::lapack::entry
