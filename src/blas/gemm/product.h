// A matrix product, as every level of a multiply hands it to the next.
#pragma once

#include <span>

#include "frame/views.h"

namespace vorn::blas {

/// C = alpha·A·B + beta·C. With a zero beta no level reads C: it counts as a matrix of +0.
template <Scalar T>
struct Product {
  T alpha;
  Operand<T> a, b;
  T beta;
  Matrix<T> c;

  Index m() const { return c.rows(); }
  Index n() const { return c.cols(); }
  Index k() const { return a.cols(); }
  bool has_terms() const { return !c.empty() && k() > 0 && alpha != T{0}; }

  /// The part that gives one block of C.
  Product block(Range rows, Range cols) const {
    return {alpha, a(rows, all), b(all, cols), beta, c(rows, cols)};
  }

  /// The terms of some steps of the depth. Run in order, such slices apply beta once.
  Product slice(Range steps) const {
    return {alpha, a(all, steps), b(steps, all), steps.first == 0 ? beta : T{1}, c};
  }
};

template <Real T>
Operand<T> transpose_of(Operand<T> x) {
  return {x.stored, x.is_transposed() ? Op::none : Op::transpose};
}

template <Real T>
Vector<const T> row_of(Operand<T> x, Index i) {
  return x.is_transposed() ? x.stored.col(i) : x.stored.row(i);
}

/// C = beta·C. A beta of zero stores zeros without reading C.
template <Scalar T>
void scale(T beta, Matrix<T> c) {
  if (beta == T{1} || c.empty()) return;
  if (beta == T{0}) return fill(c, 0);
  for (Index j = 0; j < c.cols(); ++j)
    for (T& x : std::span(c.col(j).data(), c.rows())) x *= beta;
}

}  // namespace vorn::blas
