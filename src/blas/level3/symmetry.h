// What sets the symmetric routines apart from the Hermitian ones, and what they share.
#pragma once

#include "frame/views.h"

namespace vorn::blas::level3 {

enum class Symmetry { symmetric, hermitian };

/// The symmetry of the Hermitian routines in precision T: a real matrix is only ever symmetric.
template <Scalar T>
inline constexpr Symmetry self_adjoint = is_complex<T> ? Symmetry::hermitian : Symmetry::symmetric;

/// A scalar by which a matrix can be multiplied and keep its symmetry.
template <Scalar T, Symmetry S>
using Factor = std::conditional_t<S == Symmetry::hermitian, RealOf<T>, T>;

/// The operation that leaves such a matrix as it is.
constexpr Op mirror_op(Symmetry s) { return s == Symmetry::hermitian ? Op::adjoint : Op::transpose; }

template <Symmetry S, Scalar T>
constexpr T mirrored(T x) {
  return conj_if(S == Symmetry::hermitian, x);
}

template <Symmetry S, Scalar T>
constexpr Operand<T> mirrored(Operand<T> a) {
  return {a.stored, a.is_transposed() ? Op::none : mirror_op(S)};
}

/// What counts of an element on the diagonal.
template <Symmetry S, Scalar T>
constexpr T on_diagonal(T x) {
  return S == Symmetry::hermitian ? T(real(x)) : x;
}

/// The rows among `rows` that column `j` has in a triangle, the diagonal included.
constexpr Range in_triangle(Uplo uplo, Index j, Range rows) {
  return uplo == Uplo::upper ? Range{rows.first, min(rows.end, j + 1)} : Range{max(rows.first, j), rows.end};
}

/// Multiplies a triangle by beta, through `scale(column)`; or for beta = 0 clears it unread.
template <Symmetry S, Scalar T>
void scale_triangle(Uplo uplo, Factor<T, S> beta, Matrix<T> c, const auto& scale) {
  if (T(beta) == T(1)) return;
  for (Index j = 0; j < c.cols(); ++j) {
    Vector<T> column = c.col(j)(in_triangle(uplo, j, {0, c.rows()}));
    if (T(beta) == T(0)) {
      std::fill_n(column.data(), column.size(), T(0));
    } else {
      c(j, j) = on_diagonal<S>(c(j, j));
      scale(column);
      c(j, j) = on_diagonal<S>(c(j, j));
    }
  }
}

}  // namespace vorn::blas::level3
