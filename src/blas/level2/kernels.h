// The kernels of level 2. They never fuse and skip no zero, and their order of additions is part of the
// result. They take vectors of any increment, but run fast only if the one that goes down the columns is
// contiguous.
#pragma once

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

/// t / d. The complex quotient is the textbook's, in a format so wide that nothing overflows on the way.
template <Scalar T>
T divide(T t, T d) {
  if constexpr (is_complex<T>) {
    using Wide = Complex<std::conditional_t<is_single<T>, double, long double>>;
    Wide divisor(d);
    return T(Wide(t) * conj(divisor) / (divisor.re * divisor.re + divisor.im * divisor.im));
  } else {
    return t / d;
  }
}

}  // namespace vorn::blas
