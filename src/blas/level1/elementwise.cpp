// xAXPY and xSCAL.
#include "blas/blas.h"
#include "blas/level1/entries.h"
#include "blas/level1/kernels.h"

namespace vorn::blas {
namespace {

/// How alpha travels to a kernel. Whole, a complex double would be saved across the first look at the
/// processor by halves and read back at once, which the processor cannot forward from the two stores; so its
/// parts travel apart, and its plain loops, which would want it whole, stay out of the way. Other scalars
/// travel whole.
template <Scalar T>
struct Carried {
  static constexpr bool apart = std::same_as<T, Complex64>;
  RealOf<T> re, im;

  explicit Carried(T value) : re(real(value)), im(imag(value)) {}
  T whole() const {
    if constexpr (is_complex<T>) {
      return T{re, im};
    } else {
      return re;
    }
  }
};

template <Scalar T>
void plain_axpy(T alpha, Vector<const T> x, Vector<T> y) {
  for (Index i = 0; i < y.size(); ++i) y[i] += alpha * x[i];
}

template <Scalar T>
void plain_scal(T alpha, Vector<T> x) {
  for (Index i = 0; i < x.size(); ++i) x[i] = alpha == T(0) ? T(0) : alpha * x[i];
}

template <Scalar T>
[[gnu::noinline]] void plain_axpy_apart(T alpha, Vector<const T> x, Vector<T> y) {
  plain_axpy(alpha, x, y);
}

template <Scalar T>
[[gnu::noinline]] void plain_scal_apart(T alpha, Vector<T> x) {
  plain_scal(alpha, x);
}

}  // namespace

// Flattened, as are the entries: for short vectors the way to the kernel costs as much as the kernel.
template <Scalar T>
[[gnu::flatten]] void axpy(Exactly<T> alpha, InVector<T> x, Vector<T> y) {
  Index n = y.size();
  if (n <= 0 || alpha == T(0)) return;
  if constexpr (Carried<T>::apart) {
    const Carried<T> a(alpha);
    if (x.contiguous() && y.contiguous() && (has_fma() || has_sse3()))
      return with_best_isa([=]<class Isa>(Isa) { axpy_kernel<T, Isa>(n, a.whole(), x.data(), y.data()); });
    return plain_axpy_apart(a.whole(), x, y);
  }
  if (x.contiguous() && y.contiguous() && (has_fma() || has_sse3()))
    return with_best_isa([&]<class Isa>(Isa) { axpy_kernel<T, Isa>(n, alpha, x.data(), y.data()); });
  plain_axpy(alpha, x, y);
}

/// A kernel multiplies by zero as by any number, so that a NaN stays; the plain loop stores +0.
template <Scalar T>
[[gnu::flatten]] void scal(Exactly<T> alpha, Vector<T> x) {
  Index n = x.size();
  if (n <= 0 || x.inc() <= 0) return;
  bool kernel_runs = x.contiguous() && (has_sse3() || (is_complex<T> ? has_fma() : processor().avx == 1));
  if constexpr (Carried<T>::apart) {
    const Carried<T> a(alpha);
    if (kernel_runs)
      return with_best_isa([=]<class Isa>(Isa) { scal_kernel<T, Isa>(n, a.whole(), x.data()); });
    return plain_scal_apart(a.whole(), x);
  }
  if (kernel_runs) {
    auto kernel = [&]<class Isa>(Isa) { scal_kernel<T, Isa>(n, alpha, x.data()); };
    return is_complex<T> ? with_best_isa(kernel) : with_unfused_isa(kernel);
  }
  plain_scal(alpha, x);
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
