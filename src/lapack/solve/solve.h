// Solves and products with stored triangles. Nothing here checks arguments or looks for zeros on a diagonal.
#pragma once

#include <array>

#include "lapack/storage.h"

namespace vorn::lapack {

/// x = op(A)⁻¹·x, by the level-2 routine of A's layout.
template <Scalar T>
void solve_vector(const Stored<T>& a, Op op, T* x);

/// x = op(A)·x, likewise.
template <Scalar T>
void multiply_vector(const Stored<T>& a, Op op, T* x);

/// B = op(A)⁻¹·B for a band or packed triangle. The columns of B are shared among threads.
template <Scalar T>
void solve_columns(const Stored<T>& a, Op op, Matrix<T> b);

/// B = op(A)·B, likewise.
template <Scalar T>
void multiply_columns(const Stored<T>& a, Op op, Matrix<T> b);

/// The two solves with its Cholesky factor, in their order, that make one with a matrix.
constexpr std::array<Op, 2> cholesky_solves(Uplo uplo) {
  if (uplo == Uplo::upper) return {Op::adjoint, Op::none};
  return {Op::none, Op::adjoint};
}

}  // namespace vorn::lapack
