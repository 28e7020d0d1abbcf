// The kernels of level 2. They never fuse and skip no zero, and their order of additions is part of the
// result. They take vectors of any increment, but run fast only if the one that goes down the columns is
// contiguous.
#pragma once

#include "frame/divide.h"
#include "frame/isa.h"
#include "frame/views.h"

namespace vorn::blas {

// The kernels take their views by reference: passed by value, each would be copied from the
// caller's fields, saved one by one, in 16-byte pieces that wait for the stores.

/// y = alpha·A·x + beta·y: y += alpha·A·x where beta is 1; where it is 0, y = +0 + alpha·A·x, y not read;
/// else beta·y is rounded as a scale of y alone rounds it. The first panel of columns starts the sums, so
/// there must be a column.
template <Scalar T, class Isa>
void gemv_n_kernel(T alpha, const Matrix<const T>& a, const Vector<const T>& x, const Vector<T>& y,
                   T beta = T(1));

/// y = alpha·Aᵀ·x + beta·y, or the same with Aᴴ. If beta is 0, y is not read.
template <Scalar T, class Isa, bool Conjugate>
void gemv_t_kernel(T alpha, const Matrix<const T>& a, const Vector<const T>& x, T beta, const Vector<T>& y);

/// A += alpha·x·yᵀ, or the same with yᴴ.
template <Scalar T, class Isa>
void ger_kernel(bool conjugate, T alpha, const Vector<const T>& x, const Vector<const T>& y,
                const Matrix<T>& a);

/// x = A·x or Aᵀ·x
template <Scalar T, class Isa>
void trmv_kernel(Uplo uplo, bool transpose, Diag diag, const Matrix<const T>& a, const Vector<T>& x);

/// x = A⁻¹·x or A⁻ᵀ·x
template <Scalar T, class Isa>
void trsv_kernel(Uplo uplo, bool transpose, Diag diag, const Matrix<const T>& a, const Vector<T>& x);

}  // namespace vorn::blas
