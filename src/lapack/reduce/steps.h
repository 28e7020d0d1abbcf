// What the steps of both reductions have in common.
#pragma once

#include <utility>

#include "blas/blas.h"
#include "f77/reflectors.h"

namespace vorn::lapack::reduce {

/// Replaces `head` and `tail` by the vector, with a head of 1, of the reflector that annihilates `tail`.
/// Returns what that reflector leaves of `head`.
template <Scalar T>
RealOf<T> make_reflector(T& head, Vector<T> tail, T& tau) {
  f77::larfg(tail.size() + 1, head, tail.data(), tail.inc(), tau);
  return real(std::exchange(head, T{1}));
}

/// Sets `sum` to alpha times the sum of the threads' partial vectors.
template <Scalar T>
void sum_columns(T alpha, InMatrix<T> partials, Vector<T> sum) {
  const T one = 1;
  blas::gemv(alpha, partials, Vector(&one, partials.cols(), 0), T{0}, sum);
}

}  // namespace vorn::lapack::reduce
