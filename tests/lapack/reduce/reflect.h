// Products with the unitary factor of a reduction, straight from its stored reflectors.
#pragma once

#include "lapack/eigen/checks.h"

namespace vorn::test {

/// The factors are judged by what they do to this many random vectors.
inline constexpr Index probes = 3;

/// X = (I - tau·v·vᴴ)·X, where v is 1 in row `head`, `element(i)` in the rows `tail`, and 0 elsewhere.
template <Scalar T>
void reflect(Dense<T>& x, T tau, Index head, Range tail, const auto& element) {
  const Dense<T> v(x.rows(), 1, [&](Index i, Index) {
    return i == head ? T{1} : tail.contains(i) ? element(i) : T{0};
  });
  const Dense<T> projections = product<T>(adjoint<T>(v), x);
  for (Index j = 0; j < x.cols(); ++j)
    for (Index i = 0; i < x.rows(); ++i) x(i, j) -= tau * v(i, 0) * projections(0, j);
}

/// Whether the columns of `image` have the lengths and angles of those of X.
template <Scalar T>
testing::AssertionResult is_isometric(const Dense<T>& x, const Dense<T>& image) {
  return close_to(product<T>(adjoint<T>(image), image), product<T>(adjoint<T>(x), x), x.rows());
}

}  // namespace vorn::test
