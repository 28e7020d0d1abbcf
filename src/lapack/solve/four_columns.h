// The kernel of the band and packed triangular solves and products.
#pragma once

#include "lapack/storage.h"

namespace vorn::lapack {

enum class Task { solve, multiply };

/// The columns of B that share each load of an element of A.
inline constexpr int group_width = 4;

/// B = op(A)⁻¹·B or B = op(A)·B, for a band or packed triangle A and whole groups of columns.
/// Unlike level 2, it skips no step for a zero in B.
template <Scalar T, Task Job, class Isa>
void apply_to_groups(const Stored<T>& a, Op op, Matrix<T> b);

}  // namespace vorn::lapack
