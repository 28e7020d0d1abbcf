// The real product by a symmetric A beside a few lines of C, or from the right by an A of a few columns, with
// C as it lies and no square written.
#pragma once

#include "blas/gemm/small_kernel.h"
#include "blas/gemm/tiny.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// C = alpha·B·A + beta·C, from the triangle `uplo` of A, where the multiply would make the product by A
/// written out on one thread by its thin path and one of the kernels below is the faster; false, with
/// nothing done, elsewhere. Each element then sees the operations of that path: beta·C (+0 for a beta of
/// zero, unread), and for each step k in order whose alpha·A(k, j) is not zero, the product of that and
/// B(i, k) added, fused where the multiply fuses. The views come by reference: copied into the arguments
/// just after the entry had stored them in halves, they were read back whole before those stores had landed.
template <Real T>
bool multiply_right_short(Uplo uplo, T alpha, const Matrix<const T>& a, const Matrix<const T>& b, T beta,
                          const Matrix<T>& c);

/// The same on an instruction set, down the columns of C, for an A of at most `most_right_columns_order`,
/// or for the columns of C from `first` on of an A of at most `most_right_rows_order`.
template <Real T, class Isa>
void right_short_kernel(Uplo uplo, T alpha, Matrix<const T> a, Matrix<const T> b, T beta, Matrix<T> c,
                        Index first = 0);

/// The same across the rows of C, for an A of at most `most_right_rows_order`: the factors of a block of
/// its columns are packed from the triangle once for all the rows, and no square is written.
template <Real T, class Isa>
void right_rows_kernel(Uplo uplo, T alpha, Matrix<const T> a, Matrix<const T> b, T beta, Matrix<T> c);

/// C = alpha·A·B + beta·C, from the triangle `uplo` of A, where the multiply would make the product by A
/// written out, read transposed, on one thread by its thin path; false, with nothing done, elsewhere. Each
/// element then sees the operations of that path: the sum from +0 of every alpha·A(k, i)·B(k, j), in order of
/// depth, fused where the multiply fuses, and on an unfused instruction set from a depth of a block of terms
/// in lanes; then beta·C + sum (the sum for a beta of zero, which reads no C). The views come by reference,
/// as above.
template <Real T>
bool multiply_left_thin(Uplo uplo, T alpha, const Matrix<const T>& a, const Matrix<const T>& b, T beta,
                        const Matrix<T>& c);

/// Whether `multiply_left_thin` may take a product from the left by A of `order` beside `n` columns, told
/// without the processor's table: not where the multiply would fill the least tile with fused kernels and
/// without, too tall for the small path's kernels to send it the thin way; nor where its tiny kernels, made
/// for each height and depth, take it beside many columns. The kernel takes a pass over the columns for each
/// register of rows, one to three of them below order 8: `DSYMM('L', 7,20)` took 1.48 times as long, 6 by 50
/// 1.46, `SSYMM` of 4 by 20 1.10, where 6 by 8 took 0.92–0.94 and 2 by 20 0.80–0.85.
template <Real T>
constexpr bool may_be_left_thin(Index order, Index n) {
  const Extent fused = real_gemm::tuning<T>.fused.least, unfused = real_gemm::tuning<T>.unfused.least;
  if (order > 1 && order <= real_gemm::tiny_order && n > 48 / order) return false;
  return order < max(max(fused.m, unfused.m), real_gemm::SmallShape::least_height) ||
         n < max(fused.n, unfused.n);
}

/// The same on an instruction set, for an A of at most `most_left_columns_order`: the factors of a block of
/// its rows are packed from the triangle once for all the columns.
template <Real T, class Isa>
void left_columns_kernel(Uplo uplo, T alpha, Matrix<const T> a, Matrix<const T> b, T beta, Matrix<T> c);

inline constexpr Index most_right_short_order = 8, most_right_columns_order = 16, most_right_rows_order = 128,
                       most_left_columns_order = 128;

}  // namespace vorn::blas::level3
