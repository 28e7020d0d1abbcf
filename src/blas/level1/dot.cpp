// xDOT, xDOTU and xDOTC: the choice of kernel, and the plain loops for vectors that no kernel takes.
#include <array>

#include "blas/blas.h"
#include "blas/level1/entries.h"
#include "blas/level1/kernels.h"

namespace vorn::blas {
namespace {

/// The plain loops deal blocks of eight terms to this many partial sums.
template <Scalar T>
constexpr int plain_sums = by_precision<T>(8, 8, 2, 1);
constexpr int plain_block = 8;

float combine(const std::array<float, 8>& p) {
  return ((p[0] + p[4]) + (p[2] + p[6])) + ((p[1] + p[5]) + (p[3] + p[7]));
}
double combine(const std::array<double, 8>& p) {
  return ((p[0] + p[2]) + (p[4] + p[6])) + ((p[1] + p[3]) + (p[5] + p[7]));
}
Complex32 combine(const std::array<Complex32, 2>& p) { return p[0] + p[1]; }
Complex64 combine(const std::array<Complex64, 1>& p) { return p[0]; }

/// The terms that go through the partial sums. Those before and after them are added in order.
template <Scalar T>
Range dealt_terms(Vector<const T> x, Vector<const T> y) {
  bool contiguous = x.contiguous() && y.contiguous();
  bool dealt = contiguous || (!std::same_as<T, float> && x.inc() != 0 && y.inc() != 0);
  if (!dealt || x.size() < plain_block) return {};
  return {0, round_down(x.size(), plain_block)};
}

/// The views come in pieces, which travel in registers, so that the way to a kernel needs no stack frame.
template <Scalar T, bool Conjugate>
[[gnu::noinline]] T plain_dot(Index n, const T* x_first, Index incx, const T* y_first, Index incy) {
  Vector x{x_first, n, incx}, y{y_first, n, incy};
  auto term = [&](Index i) { return conj_if(Conjugate, x[i]) * y[i]; };
  Range dealt = dealt_terms(x, y);
  std::array<T, plain_sums<T>> sums{};
  for (Index i = 0; i < dealt.first; ++i) sums[0] += term(i);
  for (Index i = dealt.first; i < dealt.end; i += plain_block) {
#pragma GCC unroll plain_block
    for (int k = 0; k < plain_block; ++k) sums[k % plain_sums<T>] += term(i + k);
  }
  T sum = combine(sums);
  for (Index i = dealt.end; i < n; ++i) sum += term(i);
  return sum;
}

template <Scalar T, bool Conjugate>
T plain_contiguous_dot(Index n, const T* x, const T* y) {
  return plain_dot<T, Conjugate>(n, x, 1, y, 1);
}

/// Calls `kernel(isa)` with the instruction set whose kernel takes contiguous vectors, or gives `plain()`.
template <class Kernel, class Plain>
[[gnu::always_inline]] inline auto with_dot_isa(Kernel kernel, Plain plain) {
  if (has_fma()) [[likely]]
    return with_fused_isa(kernel);
  if (has_sse3()) return with_unfused_isa(kernel);
  return plain();
}

template <Scalar T, bool Conjugate, class Isa>
constexpr ContiguousDot<T> dot_kernel() {
  if constexpr (is_complex<T>) {
    return &complex_dot_kernel<T, Isa, Conjugate>;
  } else {
    return &real_dot_kernel<T, Isa>;
  }
}

/// Flattened, since for short vectors the choice costs as much as the sum.
template <Scalar T, bool Conjugate>
[[gnu::flatten]] T contiguous_dot(Index n, const T* x, const T* y) {
  return with_dot_isa([=]<class Isa>(Isa) { return dot_kernel<T, Conjugate, Isa>()(n, x, y); },
                      [=] { return plain_contiguous_dot<T, Conjugate>(n, x, y); });
}

template <Scalar T, bool Conjugate>
[[gnu::always_inline]] inline T dot(Vector<const T> x, Vector<const T> y) {
  if (x.size() <= 0) return T(0);
  if (x.contiguous() && y.contiguous()) [[likely]]
    return contiguous_dot<T, Conjugate>(x.size(), x.data(), y.data());
  return plain_dot<T, Conjugate>(x.size(), x.data(), x.inc(), y.data(), y.inc());
}

}  // namespace

template <Scalar T>
T dotu(InVector<T> x, InVector<T> y) {
  return dot<T, false>(x, y);
}

template <Scalar T>
T dotc(InVector<T> x, InVector<T> y) {
  return dot<T, is_complex<T>>(x, y);
}

template <Scalar T>
ContiguousDot<T> contiguous_dotc() {
  constexpr bool conjugate = is_complex<T>;
  return with_dot_isa([]<class Isa>(Isa) { return dot_kernel<T, conjugate, Isa>(); },
                      [] { return &plain_contiguous_dot<T, conjugate>; });
}

template <Scalar T>
T entry::dotu(Index n, const T* x, Index incx, const T* y, Index incy) {
  return dot<T, false>(strided(x, n, incx), strided(y, n, incy));
}

template <Scalar T>
T entry::dotc(Index n, const T* x, Index incx, const T* y, Index incy) {
  return dot<T, true>(strided(x, n, incx), strided(y, n, incy));
}

VORN_INSTANTIATE(dotu);
VORN_INSTANTIATE(dotc);
VORN_INSTANTIATE(contiguous_dotc);
VORN_INSTANTIATE(entry::dotu);
VORN_INSTANTIATE_COMPLEX(entry::dotc);

}  // namespace vorn::blas
