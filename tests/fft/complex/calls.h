// The arrays and plans with which the complex transforms are called.
#pragma once

#include "f77/complex_fft.h"
#include "fft/complex/complex.h"
#include "fft/reference.h"
#include "support/settings.h"

namespace vorn::test {

/// COMM as reals, which start as NaN, one real off every alignment.
template <Scalar T>
struct CommArray : Guarded<RealOf<T>> {
  explicit CommArray(Index reals, Index offset = 1)
      : Guarded<RealOf<T>>(reals, nan<RealOf<T>>, offset * sizeof(RealOf<T>)) {}
  T* elements() { return reinterpret_cast<T*>(this->data()); }
};

/// The reals that the documentation asks for one length.
template <Scalar T>
Index comm_size(Index n) {
  return (is_single<T> ? 10 : 6) * n + 72;
}

/// A COMM that holds this recipe.
template <Scalar T>
CommArray<T> planned(fft::Algorithm algorithm, const fft::Factors& factors) {
  Index n = product_of(factors);
  CommArray<T> comm(comm_size<T>(n));
  fft::Plan<T> plan{n, {algorithm, factors}, nullptr};
  fft::Comm<T>(comm.data(), {&n, 1}).write(0, plan);
  return comm;
}

template <Scalar T>
Guarded<T> rounded(const std::vector<Exact>& x) {
  Guarded<T> array(std::ssize(x), T(0), sizeof(RealOf<T>));
  std::ranges::transform(x, array.begin(), [](Exact z) { return T(z); });
  return array;
}

template <Scalar T>
double error_of(const Guarded<T>& got, const std::vector<Exact>& expected, long double scale = 1) {
  return transform_error<T>([&](Index i) { return got[i]; }, expected, scale);
}

}  // namespace vorn::test
