// LU and Cholesky factorisations and the solves with their factors, on views and without argument checks.
//
// A factorisation returns LAPACK's INFO: 0, or the column, counted from 1, of its first zero pivot or of the
// first leading minor that is not positive definite. Pivot rows are counted from 1, as callers keep them.
#pragma once

#include "lapack/factor/band.h"
#include "lapack/factor/plans.h"
#include "lapack/factor/progress.h"

namespace vorn::lapack {

/// P·A = L·U, with partial pivoting.
template <Scalar T>
Index getrf(Matrix<T> a, Index* ipiv, LuProgressHook hook = lu_progress_hook);

/// B = op(A)⁻¹·B, from the factors of `getrf`.
template <Scalar T>
void getrs(Op op, InMatrix<T> lu, const Index* ipiv, Matrix<T> b, const SolvePlan& plan);

/// A = Uᴴ·U or L·Lᴴ. The other triangle comes back as it was.
template <Scalar T>
Index potrf(Uplo uplo, Matrix<T> a, PotrfPlanner planner = potrf_plan<T>);

/// The same for the n × n matrix at `a`, its columns lda apart, on the library's plan: a face's call, whose
/// pieces come in registers where a view would wait on its copy in memory.
template <Scalar T>
Index potrf(Uplo uplo, Index n, T* a, Index lda);

/// The same, unblocked: one column at a time, for the n × n matrix at `a`, its columns lda apart.
template <Scalar T>
Index potf2(Uplo uplo, Index n, T* a, Index lda);

/// The same on a square view, which reaches the factor in pieces, in registers: passed whole, it would be
/// copied to memory and read back before the first step.
template <Scalar T>
[[gnu::always_inline]] inline Index potf2(Uplo uplo, Matrix<T> a) {
  return potf2(uplo, a.rows(), a.data(), a.ld());
}

/// B = A⁻¹·B, from the factor of `potrf`.
template <Scalar T>
void potrs(Uplo uplo, InMatrix<T> factor, Matrix<T> b, const SolvePlan& plan);

/// The LU factorisation of a band. Each column's multipliers stay in the rows in which they were computed.
template <Scalar T>
Index gbtrf(Band<T> a, Index* ipiv, GbtrfPlan plan);

/// B = op(A)⁻¹·B, from the factors of `gbtrf`.
template <Scalar T>
void gbtrs(Op op, Band<const T> lu, const Index* ipiv, Matrix<T> b, GbtrsVariant variant = gbtrs_plan);

}  // namespace vorn::lapack
