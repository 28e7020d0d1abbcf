// The kernel of the band and packed triangular solves and products.
#pragma once

#include "lapack/storage.h"

namespace vorn::lapack {

enum class Task { solve, multiply };

/// The columns of B that share each load of an element of A.
inline constexpr int group_width = 4;

/// Whether the steps run from column 0 upwards. A solve must find its operands finished, and a product in
/// place must find them untouched, so the two run opposite ways.
constexpr bool runs_forward(Task task, Uplo uplo, Op op) {
  bool lower = (uplo == Uplo::lower) == (op == Op::none);
  return lower == (task == Task::solve);
}

/// Carries out on the four columns of B those steps of B = op(A)⁻¹·B or B = op(A)·B that use the columns
/// `steps` of the triangle A. No step is skipped for a zero, and how the steps are divided among calls does
/// not change the result.
template <Scalar T, Task Job, class Isa>
void step_four_columns(const Stored<T>& a, Op op, Range steps, Matrix<T> b);

}  // namespace vorn::lapack
