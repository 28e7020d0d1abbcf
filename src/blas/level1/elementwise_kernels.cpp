// AXPY and SCAL on contiguous vectors. An element's result depends only on whether the kernel is fused.
#include "blas/level1/kernels.h"
#include "frame/alignment.h"
#include "frame/elements.h"

namespace vorn::blas {
namespace {

constexpr int registers_per_step = 4;

/// Calls `update(i, V{})` over the n elements of `written`; most stores do not straddle a cache line.
template <class Isa, Scalar T, class Update>
VORN_INLINE void elementwise(Index n, const T* written, Update update) {
  constexpr int width = per_register<T, Isa>, step = registers_per_step * width;
  Index i = n < 2 * step ? 0 : before_boundary(written, Isa::vector_bytes);
  for_each_run<T, Isa>(0, i, update);
  for (; i + step <= n; i += step)
    unrolled<registers_per_step>([&](int k)
                                     VORN_INLINE_LAMBDA { update(i + k * width, Elements<T, Isa>{}); });
  for_each_run<T, Isa>(i, n, update);
}

}  // namespace

template <Scalar T, class Isa>
void axpy_kernel(Index n, T alpha, const T* x, T* y) {
  elementwise<Isa>(n, y, [=]<class V>(Index i, V) VORN_INLINE_LAMBDA {
    if constexpr (is_complex<T>) {
      store(times(alpha, load<V>(x + i)) + load<V>(y + i), y + i);
    } else {
      store(mul_add(V::splat(alpha), load<V>(x + i), load<V>(y + i)), y + i);
    }
  });
}

template <Scalar T, class Isa>
void scal_kernel(Index n, T alpha, T* x) {
  elementwise<Isa>(
      n, x, [=]<class V>(Index i, V) VORN_INLINE_LAMBDA { store(times(alpha, load<V>(x + i)), x + i); });
}

VORN_INSTANTIATE(axpy_kernel, Target);
VORN_INSTANTIATE(scal_kernel, Target);

}  // namespace vorn::blas
