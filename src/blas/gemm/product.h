// A real matrix product, as every level of the multiply hands it to the next.
#pragma once

#include "frame/views.h"

namespace vorn::blas::real_gemm {

/// C = alpha·A·B + beta·C. With a zero beta no level reads C: it counts as a matrix of +0.
template <Real T>
struct Product {
  T alpha;
  Operand<T> a, b;
  T beta;
  Matrix<T> c;

  Index m() const { return c.rows(); }
  Index n() const { return c.cols(); }
  Index k() const { return a.cols(); }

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

/// C = beta·C
template <Real T>
void scale(T beta, Matrix<T> c);

/// A walk over a range in chunks of `width`. If it is `balanced`, a last stretch of between one and two
/// widths is halved, the smaller half first.
struct Chunks {
  Range remaining;
  Index width;
  bool balanced;

  constexpr Range operator*() const {
    Index left = remaining.size();
    bool halve = balanced && width < left && left < 2 * width;
    return {remaining.first, remaining.first + (halve ? left / 2 : min(left, width))};
  }
  constexpr void operator++() { remaining.first = (**this).end; }
  constexpr bool operator!=(All) const { return !remaining.empty(); }
  constexpr Chunks begin() const { return *this; }
  constexpr All end() const { return all; }
};

constexpr Chunks chunks(Index n, Index width, bool balanced = true) { return {{0, n}, width, balanced}; }

}  // namespace vorn::blas::real_gemm
