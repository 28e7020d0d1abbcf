#include "blas/gemm/zgemm/small_kernel.h"

#include "frame/elements.h"

namespace vorn::blas::zgemm {

template <class Isa>
void add_multiple(Complex64 factor, const Complex64* a, Complex64* c, Index m) {
  for_each_run<Complex64, Target>(0, m, [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
    store(load<V>(c + i) + times(factor, load<V>(a + i)), c + i);
  });
}
VORN_INSTANTIATE_FOR(add_multiple, Target);

template <class Isa, bool ConjugateA, bool ConjugateB>
void dot_pair(const Complex64* a, Index lda, const Complex64* b, Index inc, Index depth, Complex64* sums) {
  using V = Elements<Complex64, Target, 1>;
  // A change of sign of the imaginary part, and of the real part.
  const V conjugate = V::generate([](int l) { return l == 1 && ConjugateA ? -0.0 : 0.0; });
  const V negate_real = V::generate([](int l) { return l == 0 ? -0.0 : 0.0; });
  auto term = [&](const Complex64* x_at, double re, double im) VORN_INLINE_LAMBDA {
    V x = {_mm_xor_pd(load<V>(x_at).raw, conjugate.raw)};
    // re·re - im·im as re·re + -(im·im), and im·re + re·im.
    V crossed = swap_pairs(x) * V::splat(im);
    return x * V::splat(re) + V{_mm_xor_pd(crossed.raw, negate_real.raw)};
  };
  V upper = V::zero(), lower = V::zero();
  for (Index k = 0; k < depth; ++k) {
    const Complex64 y = b[k * inc];
    const double im = ConjugateB ? -y.im : y.im;
    upper = upper + term(a + k, y.re, im);
    lower = lower + term(a + lda + k, y.re, im);
  }
  store(upper, sums);
  store(lower, sums + 1);
}
VORN_INSTANTIATE_FOR(dot_pair, Target, false, false);
VORN_INSTANTIATE_FOR(dot_pair, Target, false, true);
VORN_INSTANTIATE_FOR(dot_pair, Target, true, false);
VORN_INSTANTIATE_FOR(dot_pair, Target, true, true);

}  // namespace vorn::blas::zgemm
