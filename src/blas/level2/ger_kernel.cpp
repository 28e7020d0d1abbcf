// The rank-one update. Every element of A is updated once, so the blocking shows in no result.
#include "blas/level2/kernels.h"
#include "blas/level2/panel.h"

namespace vorn::blas {

template <Scalar T, class Isa>
void ger_kernel(bool conjugate, T alpha, const Vector<const T>& x, const Vector<const T>& y,
                const Matrix<T>& a) {
  for_each_panel<panel_width>(0, a.cols(), [&]<int K>(Range cols, Width<K>) VORN_INLINE_LAMBDA {
    auto t = leading<K>(y(cols), [&](T element) { return alpha * conj_if(conjugate, element); });
    for_each_row<Isa>(x, [t, panel = a(all, cols)]<class V>(Index i, const T* source, V) VORN_INLINE_LAMBDA {
      V xs = load<V>(source);
      std::array<V, K> updated;
      unrolled<K>([&](int k) VORN_INLINE_LAMBDA { updated[k] = load<V>(&panel(i, k)) + times(t[k], xs); });
      unrolled<K>([&](int k) VORN_INLINE_LAMBDA { store(updated[k], &panel(i, k)); });
    });
  });
}

VORN_INSTANTIATE(ger_kernel, Target);

}  // namespace vorn::blas
