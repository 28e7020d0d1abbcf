// The public refinement routines.
#pragma once

#include "lapack/refine/refine.h"

namespace vorn::lapack::entry {

// `af` and `ipiv` must come from an LU factorization as getrs takes it. X enters as a computed
// solution and is corrected in place. `work` holds 3n elements for real T and 2n for complex, and
// `second_work` n.
template <Scalar T>
void gerfs(char trans, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
           const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info);

// The factor needs more rows than the matrix, since row interchanges widen its upper band by kl:
// with kl = 1 and ku = 2, `ldab` is at least 4 and `ldafb` at least 5.
template <Scalar T>
void gbrfs(char trans, Index n, Index kl, Index ku, Index nrhs, const T* ab, Index ldab, const T* afb,
           Index ldafb, const Index* ipiv, const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr,
           RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info);

// Symmetric means without conjugation, for complex elements too. Only the triangle named by `uplo`
// describes A, and the factor must have been made with the same `uplo`.
template <Scalar T>
void syrfs(char uplo, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
           const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info);

// The Hermitian counterpart of syrfs, instantiated for complex elements only.
template <Scalar T>
void herfs(char uplo, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
           const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info);

// The packed arrays carry no leading dimension, so n and `uplo` alone fix where an element lies.
template <Scalar T>
void sprfs(char uplo, Index n, Index nrhs, const T* ap, const T* afp, const Index* ipiv, const T* b,
           Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work,
           Index& info);

template <Scalar T>
void hprfs(char uplo, Index n, Index nrhs, const T* ap, const T* afp, const Index* ipiv, const T* b,
           Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work,
           Index& info);

// A Cholesky factor involves no interchanges, so there is no `ipiv`, and the positions of later
// arguments are one lower than in syrfs.
template <Scalar T>
void porfs(char uplo_letter, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf, const T* b,
           Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work,
           Index& info);

template <Scalar T>
void pprfs(char uplo_letter, Index n, Index nrhs, const T* ap, const T* afp, const T* b, Index ldb, T* x,
           Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info);

// `kd` counts the off-diagonals on the stored side, in A and in its factor alike.
template <Scalar T>
void pbrfs(char uplo_letter, Index n, Index kd, Index nrhs, const T* ab, Index ldab, const T* afb,
           Index ldafb, const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info);

// X is const: a triangular solution is only given its bounds, not corrected. There is no factor
// argument either, since A can be solved with as it stands.
template <Scalar T>
void trrfs(char uplo_letter, char trans, char diag_letter, Index n, Index nrhs, const T* a, Index lda,
           const T* b, Index ldb, const T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info);

template <Scalar T>
void tprfs(char uplo_letter, char trans, char diag_letter, Index n, Index nrhs, const T* ap, const T* b,
           Index ldb, const T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info);

template <Scalar T>
void tbrfs(char uplo_letter, char trans, char diag_letter, Index n, Index kd, Index nrhs, const T* ab,
           Index ldab, const T* b, Index ldb, const T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr,
           T* work, SecondWork<T>* second_work, Index& info);

// `dl`, `d` and `du` are the diagonals of A; the arrays ending in f, with `du2` and `ipiv`, are
// its LU factorization. `du2` is the second superdiagonal, which row interchanges fill.
template <Scalar T>
void gtrfs(char trans, Index n, Index nrhs, const T* dl, const T* d, const T* du, const T* dlf, const T* df,
           const T* duf, const T* du2, const Index* ipiv, const T* b, Index ldb, T* x, Index ldx,
           RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info);

// For real elements the off-diagonals are equal, so no `uplo` is needed to tell which one `e`
// holds. There is no second work array.
template <Real T>
void real_ptrfs(Index n, Index nrhs, const T* d, const T* e, const T* df, const T* ef, const T* b, Index ldb,
                T* x, Index ldx, T* ferr, T* berr, T* work, Index& info);

// The diagonals are real because the matrix is Hermitian. `uplo` matters here, as the
// superdiagonal is the conjugate of the subdiagonal.
template <Scalar T>
void complex_ptrfs(char uplo_letter, Index n, Index nrhs, const RealOf<T>* d, const T* e, const RealOf<T>* df,
                   const T* ef, const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr,
                   T* work, RealOf<T>* rwork, Index& info);

}  // namespace vorn::lapack::entry
