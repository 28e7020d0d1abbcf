// xAXPY and xSCAL.
#include "blas/blas.h"
#include "blas/level1/entries.h"
#include "blas/level1/kernels.h"

namespace vorn::blas {

// Flattened, as are the entries: for short vectors the way to the kernel costs as much as the kernel.
template <Scalar T>
[[gnu::flatten]] void axpy(Exactly<T> alpha, InVector<T> x, Vector<T> y) {
  Index n = y.size();
  if (n <= 0 || alpha == T(0)) return;
  if (x.contiguous() && y.contiguous() && (has_fma() || has_sse3()))
    return with_best_isa([&]<class Isa>(Isa) { axpy_kernel<T, Isa>(n, alpha, x.data(), y.data()); });
  for (Index i = 0; i < n; ++i) y[i] += alpha * x[i];
}

/// A kernel multiplies by zero as by any number, so that a NaN stays; the plain loop stores +0.
template <Scalar T>
[[gnu::flatten]] void scal(Exactly<T> alpha, Vector<T> x) {
  Index n = x.size();
  if (n <= 0 || x.inc() <= 0) return;
  if (x.contiguous() && (has_sse3() || (is_complex<T> ? has_fma() : processor().avx == 1))) {
    auto kernel = [&]<class Isa>(Isa) { scal_kernel<T, Isa>(n, alpha, x.data()); };
    return is_complex<T> ? with_best_isa(kernel) : with_unfused_isa(kernel);
  }
  for (Index i = 0; i < n; ++i) x[i] = alpha == T(0) ? T(0) : alpha * x[i];
}

template <Scalar T>
[[gnu::flatten]] void entry::axpy(Index n, T alpha, const T* x, Index incx, T* y, Index incy) {
  blas::axpy<T>(alpha, strided(x, n, incx), strided(y, n, incy));
}

template <Scalar T>
[[gnu::flatten]] void entry::scal(Index n, T alpha, T* x, Index incx) {
  blas::scal<T>(alpha, strided(x, n, incx));
}

VORN_INSTANTIATE(axpy);
VORN_INSTANTIATE(scal);
VORN_INSTANTIATE(entry::axpy);
VORN_INSTANTIATE(entry::scal);

}  // namespace vorn::blas
