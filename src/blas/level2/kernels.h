// The kernels of level 2. They never fuse and skip no zero, and their order of additions is part of the
// result. They take vectors of any increment, but run fast only if the one that goes down the columns is
// contiguous.
#pragma once

#include "frame/divide.h"
#include "frame/isa.h"
#include "frame/views.h"

namespace vorn::blas {

/// y += alpha·A·x
template <Scalar T, class Isa>
void gemv_n_kernel(T alpha, Matrix<const T> a, Vector<const T> x, Vector<T> y);

/// y = alpha·Aᵀ·x + beta·y, or the same with Aᴴ. If beta is 0, y is not read.
template <Scalar T, class Isa, bool Conjugate>
void gemv_t_kernel(T alpha, Matrix<const T> a, Vector<const T> x, T beta, Vector<T> y);

/// A += alpha·x·yᵀ, or the same with yᴴ.
template <Scalar T, class Isa>
void ger_kernel(bool conjugate, T alpha, Vector<const T> x, Vector<const T> y, Matrix<T> a);

/// x = A·x or Aᵀ·x
template <Scalar T, class Isa>
void trmv_kernel(Uplo uplo, bool transpose, Diag diag, Matrix<const T> a, Vector<T> x);

/// x = A⁻¹·x or A⁻ᵀ·x
template <Scalar T, class Isa>
void trsv_kernel(Uplo uplo, bool transpose, Diag diag, Matrix<const T> a, Vector<T> x);

}  // namespace vorn::blas
