// The small routines of refinement, none of which checks an argument.
#pragma once

#include "lapack/estimate.h"

namespace vorn::xblas {

/// What keeps a sum of `terms` products that all underflow apart from an exact zero.
template <Scalar T>
constexpr RealOf<T> underflow_margin(Index terms) {
  return static_cast<RealOf<T>>(terms + 1) * safe_minimum<T>;
}

namespace entry {

/// The componentwise backward error of each column: the largest |res| / ayb over the rows where ayb is not 0.
template <Scalar T>
void la_lin_berr(Index n, Index nz, Index nrhs, const T* res, const RealOf<T>* ayb, RealOf<T>* berr) {
  for (Index j = 0; j < nrhs; ++j)
    berr[j] = lapack::largest(n, [&](Index i) {
      const RealOf<T> scale = ayb[i + j * n];
      return scale == 0 ? 0 : (abs1(res[i + j * n]) + underflow_margin<T>(nz)) / scale;
    });
}

/// head + tail += w. The tail gathers what the head cannot hold.
template <Scalar T>
void la_wwaddw(Index n, T* head, T* tail, const T* w) {
  for (Index i = 0; i < n; ++i) {
    const T sum = head[i] + w[i];
    tail[i] += (head[i] - sum) + w[i];
    head[i] = sum;
  }
}

/// X = diag(d)·X
template <Scalar T>
void lascl2(Index m, Index n, const RealOf<T>* d, T* x, Index ldx) {
  for (Index j = 0; j < n; ++j)
    for (Index i = 0; i < m; ++i) x[i + j * ldx] *= d[i];
}

/// X = diag(d)⁻¹·X, by true divisions.
template <Scalar T>
void larscl2(Index m, Index n, const RealOf<T>* d, T* x, Index ldx) {
  for (Index j = 0; j < n; ++j)
    for (Index i = 0; i < m; ++i) x[i + j * ldx] /= d[i];
}

}  // namespace entry
}  // namespace vorn::xblas
