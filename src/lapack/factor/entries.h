// The public LU and Cholesky routines.
#pragma once

#include "frame/scalar.h"

namespace vorn::lapack::entry {

template <Scalar T>
void getrf(Index m, Index n, T* a, Index lda, Index* ipiv, Index& info);

template <Scalar T>
void getrs(char trans, Index n, Index nrhs, const T* a, Index lda, const Index* ipiv, T* b, Index ldb,
           Index& info);

template <Scalar T>
void potrf(char uplo_letter, Index n, T* a, Index lda, Index& info);

template <Scalar T>
void potf2(char uplo_letter, Index n, T* a, Index lda, Index& info);

template <Scalar T>
void potrs(char uplo_letter, Index n, Index nrhs, const T* a, Index lda, T* b, Index ldb, Index& info);

template <Scalar T>
void gbtrf(Index m, Index n, Index kl, Index ku, T* ab, Index ldab, Index* ipiv, Index& info);

template <Scalar T>
void gbtrs(char trans, Index n, Index kl, Index ku, Index nrhs, const T* ab, Index ldab, const Index* ipiv,
           T* b, Index ldb, Index& info);

void dsgesv(Index n, Index nrhs, double* a, Index lda, Index* ipiv, const double* b, Index ldb, double* x,
            Index ldx, double* work, float* swork, Index& iter, Index& info);

/// The reference's packed xSPTRF, and for complex T xHPTRF, which here end on a 1-by-1 pivot where the
/// last diagonal element is a NaN.
template <Scalar T>
void sptrf(char uplo, Index n, T* ap, Index* ipiv, Index& info);

template <Scalar T>
void hptrf(char uplo, Index n, T* ap, Index* ipiv, Index& info);

}  // namespace vorn::lapack::entry
