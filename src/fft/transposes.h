// Transposes of complex matrices. Elements move whole: nothing is conjugated.
#pragma once

#include "frame/views.h"

namespace vorn::fft {

/// B = Aᵀ, in square tiles of the given order.
template <Scalar T>
void transpose_blocked(InMatrix<T> a, Matrix<T> b, Index order);

/// B = Aᵀ on up to `threads` threads, which share the longer dimension.
template <Scalar T>
void trmp(Index threads, InMatrix<T> a, Matrix<T> b);

/// A square becomes its own transpose, on up to `threads` threads.
template <Scalar T>
void trip(Index threads, Matrix<T> a);

namespace entry {

/// B = Aᵀ, for A of m by n.
template <Scalar T>
void trbas(Index m, Index n, const T* a, Index lda, T* b, Index ldb);

/// The same in blocks of mb by nb, each staged in `work` so that B is written in runs. `n2` is not read.
template <Scalar T>
void trblks(Index m, Index n, Index n2, const T* a, Index lda, T* b, Index ldb, Index mb, Index nb, T* work);

}  // namespace entry
}  // namespace vorn::fft
