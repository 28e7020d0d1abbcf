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

/// The reference's recursive QR factorisation, which here returns at once for a matrix without columns.
template <Scalar T>
void geqrt3(Index m, Index n, T* a, Index lda, T* t, Index ldt, Index& info);

/// The reference's xTPRFB, which here takes WORK with its own leading dimension throughout.
template <Scalar T>
void tprfb(char side, char trans, char direct, char storev, Index m, Index n, Index k, Index l, const T* v,
           Index ldv, const T* t, Index ldt, T* a, Index lda, T* b, Index ldb, T* work, Index ldwork);

/// The reference's xLARF, and, in real precisions, xLARFG and the unblocked factorisations and generation
/// below, with the reference's operations over the library's products.
template <Scalar T>
void larf(char side, Index m, Index n, const T* v, Index incv, T tau, T* c, Index ldc, T* work);

template <Real R>
void larfg(Index n, R& alpha, R* x, Index incx, R& tau);

template <Real R>
void gelq2(Index m, Index n, R* a, Index lda, R* tau, R* work, Index& info);

template <Real R>
void geql2(Index m, Index n, R* a, Index lda, R* tau, R* work, Index& info);

template <Real R>
void gerq2(Index m, Index n, R* a, Index lda, R* tau, R* work, Index& info);

template <Real R>
void orgl2(Index m, Index n, Index k, R* a, Index lda, const R* tau, R* work, Index& info);

template <Real R>
void orml2(char side, char trans, Index m, Index n, Index k, const R* a, Index lda, const R* tau, R* c,
           Index ldc, R* work, Index& info);

template <Real R>
void orm2l(char side, char trans, Index m, Index n, Index k, const R* a, Index lda, const R* tau, R* c,
           Index ldc, R* work, Index& info);

template <Real R>
void ormr2(char side, char trans, Index m, Index n, Index k, const R* a, Index lda, const R* tau, R* c,
           Index ldc, R* work, Index& info);

/// ILAxLR and ILAxLC: the last row or column of A that holds an element other than 0, or 0 if none does.
/// An empty matrix has none, and none of its elements is read.
template <Scalar T>
Index last_nonzero_row(Index m, Index n, const T* a, Index lda);

template <Scalar T>
Index last_nonzero_column(Index m, Index n, const T* a, Index lda);

}  // namespace vorn::lapack::entry
