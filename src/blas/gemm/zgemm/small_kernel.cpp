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

}  // namespace vorn::blas::zgemm
