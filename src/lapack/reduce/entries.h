// The public reductions of dense matrices to bidiagonal and tridiagonal form.
#pragma once

#include "frame/scalar.h"

namespace vorn::lapack::entry {

template <Scalar T>
void gebrd(Index m, Index n, T* a, Index lda, RealOf<T>* d, RealOf<T>* e, T* tauq, T* taup, T* work,
           Index lwork, Index& info);

/// For complex T, CHETRD. ZHETRD is the reference's.
template <Scalar T>
void sytrd(char uplo_letter, Index n, T* a, Index lda, RealOf<T>* d, RealOf<T>* e, T* tau, T* work,
           Index lwork, Index& info);

}  // namespace vorn::lapack::entry
