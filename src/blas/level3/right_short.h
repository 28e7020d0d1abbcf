// The real product from the right by a symmetric A of a few columns, or beside a few rows of C, with C as it
// lies.
#pragma once

#include "frame/views.h"

namespace vorn::blas::level3 {

/// C = alpha·B·A + beta·C, from the triangle `uplo` of A, where the multiply would make the product by A
/// written out on one thread by its thin path; false, with nothing done, elsewhere. Each element then sees
/// the operations of that path: beta·C (+0 for a beta of zero, unread), and for each step k in order whose
/// alpha·A(k, j) is not zero, the product of that and B(i, k) added, fused where the multiply fuses.
template <Real T>
bool multiply_right_short(Uplo uplo, T alpha, Matrix<const T> a, Matrix<const T> b, T beta, Matrix<T> c);

/// The same on an instruction set, for an A of at most `most_right_short_order`. Beyond that order the thin
/// path's own kernels, on A written out, are the faster.
template <Real T, class Isa>
void right_short_kernel(Uplo uplo, T alpha, Matrix<const T> a, Matrix<const T> b, T beta, Matrix<T> c);

inline constexpr Index most_right_short_order = 8;

}  // namespace vorn::blas::level3
