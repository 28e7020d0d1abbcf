// The public band and packed solves, the packed generalized eigenproblems, and the least squares, expert and
// other drivers that the library mends around.
#pragma once

#include "lapack/refine/refine.h"

namespace vorn::lapack::entry {

// Each column of ab holds the diagonal and kd off-diagonal elements, so ldab is at least kd + 1;
// kd = 2 takes three. ab is the Cholesky factor, not the matrix itself, and the solution
// overwrites b.
template <Scalar T>
void pbtrs(char uplo_letter, Index n, Index kd, Index nrhs, const T* ab, Index ldab, T* b, Index ldb,
           Index& info);

// Packed columns follow one another without gaps, so ap has no leading dimension and n(n + 1)/2
// elements; n = 4 takes 10.
template <Scalar T>
void pptrs(char uplo_letter, Index n, Index nrhs, const T* ap, T* b, Index ldb, Index& info);

// Solves with one triangle instead of a factored matrix, so the caller also says how it is
// transposed and whether its diagonal counts as ones. By LAPACK's convention a positive info names
// a zero on the diagonal.
template <Scalar T>
void tbtrs(char uplo_letter, char trans, char diag_letter, Index n, Index kd, Index nrhs, const T* ab,
           Index ldab, T* b, Index ldb, Index& info);

// uplo_letter decides where an element lies in ap. Counting from 0, element (i, j) of an upper
// triangle is at i + j(j + 1)/2, so (1, 2) is at 4.
template <Scalar T>
void tptrs(char uplo_letter, char trans, char diag_letter, Index n, Index nrhs, const T* ap, T* b, Index ldb,
           Index& info);

// itype picks the problem: 1 for A·x = λB·x, 2 for A·B·x = λx, 3 for B·A·x = λx. Both ap and bp
// are overwritten, so a caller who needs them again must copy them first.
template <Real T>
void spgv(Index itype, char jobz, char uplo, Index n, T* ap, T* bp, T* w, T* z, Index ldz, T* work,
          Index& info);

// The eigenvalues of a Hermitian problem are real, hence w in RealOf<T> beside vectors z in T.
template <Scalar T>
void hpgv(Index itype, char jobz, char uplo, Index n, T* ap, T* bp, RealOf<T>* w, T* z, Index ldz, T* work,
          RealOf<T>* rwork, Index& info);

// Divide and conquer needs more workspace than spgv, so its lengths are passed. By LAPACK's
// convention, -1 for either length only asks for the sizes.
template <Real T>
void spgvd(Index itype, char jobz, char uplo, Index n, T* ap, T* bp, T* w, T* z, Index ldz, T* work,
           Index lwork, Index* iwork, Index liwork, Index& info);

// Three workspaces carry three lengths here, and -1 for any of them makes the call a size query.
template <Scalar T>
void hpgvd(Index itype, char jobz, char uplo, Index n, T* ap, T* bp, RealOf<T>* w, T* z, Index ldz, T* work,
           Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork, Index& info);

// range 'V' selects eigenvalues in (vl, vu], 'I' those numbered il to iu from 1, and 'A' the whole
// spectrum. m returns how many were found: il = 2 and iu = 4 give 3.
template <Real T>
void spgvx(Index itype, char jobz, char range, char uplo, Index n, T* ap, T* bp, T vl, T vu, Index il,
           Index iu, T abstol, Index& m, T* w, T* z, Index ldz, T* work, Index* iwork, Index* ifail,
           Index& info);

// With range 'V' the count m is known only afterwards, so z should have room for n columns when
// vectors are wanted.
template <Scalar T>
void hpgvx(Index itype, char jobz, char range, char uplo, Index n, T* ap, T* bp, RealOf<T> vl, RealOf<T> vu,
           Index il, Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w, T* z, Index ldz, T* work,
           RealOf<T>* rwork, Index* iwork, Index* ifail, Index& info);

/// The reference's xGELSS, which here leaves B alone when it has no columns.
template <Real T>
void real_gelss(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, T* s, T rcond, Index& rank,
                T* work, Index lwork, Index& info);

// rank counts the singular values above rcond·s[0]: 4, 1 and 0.001 with rcond = 0.01 give a
// threshold of 0.04 and rank 2. b holds right-hand sides on entry and solutions on return, so ldb
// must cover max(m, n) rows.
template <Scalar T>
void complex_gelss(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, RealOf<T>* s,
                   RealOf<T> rcond, Index& rank, T* work, Index lwork, RealOf<T>* rwork, Index& info);

/// The reference's xGELSD, which here also takes no right-hand sides.
template <Real T>
void real_gelsd(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, T* s, T rcond, Index& rank,
                T* work, Index lwork, Index* iwork, Index& info);

// Takes iwork, unlike complex_gelss, because the divide and conquer method needs integer workspace
// as well.
template <Scalar T>
void complex_gelsd(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, RealOf<T>* s,
                   RealOf<T> rcond, Index& rank, T* work, Index lwork, RealOf<T>* rwork, Index* iwork,
                   Index& info);

/// The reference's xGELSY, whose real form here refuses an LWORK below MN + 3N + 1.
template <Real T>
void real_gelsy(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, Index* jpvt, T rcond,
                Index& rank, T* work, Index lwork, Index& info);

// jpvt goes both ways: a nonzero entry moves that column to the front before pivoting, and on
// return it holds the permutation. Set it before the call.
template <Scalar T>
void complex_gelsy(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, Index* jpvt,
                   RealOf<T> rcond, Index& rank, T* work, Index lwork, RealOf<T>* rwork, Index& info);

/// The reference's xGELS and xGELSX, which here refuse an A that holds an Inf or a NaN.
template <Scalar T>
void gels(char trans, Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, T* work, Index lwork,
          Index& info);

// There is no lwork, so the size of work can be neither checked nor queried, and the caller must
// provide all of it.
template <Real T>
void real_gelsx(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, Index* jpvt, T rcond,
                Index& rank, T* work, Index& info);

template <Scalar T>
void complex_gelsx(Index m, Index n, Index nrhs, T* a, Index lda, T* b, Index ldb, Index* jpvt,
                   RealOf<T> rcond, Index& rank, T* work, RealOf<T>* rwork, Index& info);

/// The reference's real xGTSV, which here leaves B alone when it has no columns.
template <Real T>
void real_gtsv(Index n, Index nrhs, T* dl, T* d, T* du, T* b, Index ldb, Index& info);

/// The reference's DSPOSV, which here leaves WORK alone when B has no columns.
void dsposv(char uplo, Index n, Index nrhs, double* a, Index lda, const double* b, Index ldb, double* x,
            Index ldx, double* work, float* swork, Index& iter, Index& info);

// The reference's expert drivers of linear systems, which here report a NaN RCOND as INFO = N + 1.

template <Scalar T>
void gesvx(char fact, char trans, Index n, Index nrhs, T* a, Index lda, T* af, Index ldaf, Index* ipiv,
           char& equed, RealOf<T>* r, RealOf<T>* c, T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond,
           RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info);

// Pivoting fills in kl more superdiagonals, so afb needs 2kl + ku + 1 rows where ab needs kl + ku
// + 1. With kl = 1 and ku = 2 that is 5 against 4.
template <Scalar T>
void gbsvx(char fact, char trans, Index n, Index kl, Index ku, Index nrhs, T* ab, Index ldab, T* afb,
           Index ldafb, Index* ipiv, char& equed, RealOf<T>* r, RealOf<T>* c, T* b, Index ldb, T* x,
           Index ldx, RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work,
           Index& info);

// The matrix and b are const because this driver does not equilibrate, hence no equed, r or c. du2
// takes the second superdiagonal that row interchanges create.
template <Scalar T>
void gtsvx(char fact, char trans, Index n, Index nrhs, const T* dl, const T* d, const T* du, T* dlf, T* df,
           T* duf, T* du2, Index* ipiv, const T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond,
           RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info);

// One scale vector s serves rows and columns alike, which keeps the matrix symmetric.
// Equilibration may overwrite a and b in place.
template <Scalar T>
void posvx(char fact, char uplo, Index n, Index nrhs, T* a, Index lda, T* af, Index ldaf, char& equed,
           RealOf<T>* s, T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr,
           T* work, SecondWork<T>* second_work, Index& info);

template <Scalar T>
void ppsvx(char fact, char uplo, Index n, Index nrhs, T* ap, T* afp, char& equed, RealOf<T>* s, T* b,
           Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info);

// Cholesky does not pivot, so afb needs no fill-in rows and kd + 1 are enough, unlike in gbsvx.
template <Scalar T>
void pbsvx(char fact, char uplo, Index n, Index kd, Index nrhs, T* ab, Index ldab, T* afb, Index ldafb,
           char& equed, RealOf<T>* s, T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr,
           RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info);

// Split from the complex form because the argument lists differ: this one has no second workspace.
template <Real T>
void real_ptsvx(char fact, Index n, Index nrhs, const T* d, const T* e, T* df, T* ef, const T* b, Index ldb,
                T* x, Index ldx, T& rcond, T* ferr, T* berr, T* work, Index& info);

// The diagonal d and its factor df are real even for complex T, as a Hermitian matrix has a real
// diagonal; only the off-diagonals are in T.
template <Scalar T>
void complex_ptsvx(char fact, Index n, Index nrhs, const RealOf<T>* d, const T* e, RealOf<T>* df, T* ef,
                   const T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr,
                   T* work, RealOf<T>* rwork, Index& info);

/// xHESVX when `hermitian`.
template <Scalar T, bool hermitian = false>
void sysvx(char fact, char uplo, Index n, Index nrhs, const T* a, Index lda, T* af, Index ldaf, Index* ipiv,
           const T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr,
           T* work, Index lwork, SecondWork<T>* second_work, Index& info);

/// xHPSVX when `hermitian`.
template <Scalar T, bool hermitian = false>
void spsvx(char fact, char uplo, Index n, Index nrhs, const T* ap, T* afp, Index* ipiv, const T* b, Index ldb,
           T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info);

// The reference's estimators of the reciprocal condition number, which here give 0 for a NaN estimate of a
// matrix that holds no NaN.

template <Scalar T>
void gecon(char norm, Index n, const T* a, Index lda, RealOf<T> anorm, RealOf<T>& rcond, T* work,
           SecondWork<T>* second_work, Index& info);

// ab and ipiv are the LU factorization, while anorm is the norm of the matrix before factoring.
// Take it first, in the norm that the norm letter names.
template <Scalar T>
void gbcon(char norm, Index n, Index kl, Index ku, const T* ab, Index ldab, const Index* ipiv,
           RealOf<T> anorm, RealOf<T>& rcond, T* work, SecondWork<T>* second_work, Index& info);

template <Real T>
void real_gtcon(char norm, Index n, const T* dl, const T* d, const T* du, const T* du2, const Index* ipiv,
                T anorm, T& rcond, T* work, Index* iwork, Index& info);

// The complex estimator manages with work alone, so it has no counterpart of iwork.
template <Scalar T>
void complex_gtcon(char norm, Index n, const T* dl, const T* d, const T* du, const T* du2, const Index* ipiv,
                   RealOf<T> anorm, RealOf<T>& rcond, T* work, Index& info);

// No norm letter is needed, since the 1-norm and the infinity-norm of a Hermitian matrix are
// equal.
template <Scalar T>
void pocon(char uplo, Index n, const T* a, Index lda, RealOf<T> anorm, RealOf<T>& rcond, T* work,
           SecondWork<T>* second_work, Index& info);

template <Scalar T>
void ppcon(char uplo, Index n, const T* ap, RealOf<T> anorm, RealOf<T>& rcond, T* work,
           SecondWork<T>* second_work, Index& info);

template <Scalar T>
void pbcon(char uplo, Index n, Index kd, const T* ab, Index ldab, RealOf<T> anorm, RealOf<T>& rcond, T* work,
           SecondWork<T>* second_work, Index& info);

// work is real even for complex T.
template <Scalar T>
void ptcon(Index n, const RealOf<T>* d, const T* e, RealOf<T> anorm, RealOf<T>& rcond, RealOf<T>* work,
           Index& info);

// a and ipiv must come from the same factorization, as ipiv also marks which pivot blocks are 2 by
// 2.
template <Real T>
void real_sycon(char uplo, Index n, const T* a, Index lda, const Index* ipiv, T anorm, T& rcond, T* work,
                Index* iwork, Index& info);

/// xHECON when `hermitian`.
template <Scalar T, bool hermitian = false>
void complex_sycon(char uplo, Index n, const T* a, Index lda, const Index* ipiv, RealOf<T> anorm,
                   RealOf<T>& rcond, T* work, Index& info);

template <Real T>
void real_spcon(char uplo, Index n, const T* ap, const Index* ipiv, T anorm, T& rcond, T* work, Index* iwork,
                Index& info);

/// xHPCON when `hermitian`.
template <Scalar T, bool hermitian = false>
void complex_spcon(char uplo, Index n, const T* ap, const Index* ipiv, RealOf<T> anorm, RealOf<T>& rcond,
                   T* work, Index& info);

// There is no anorm to pass, because a triangle is not overwritten by factoring and its norm can
// be taken here.
template <Scalar T>
void trcon(char norm, char uplo, char diag, Index n, const T* a, Index lda, RealOf<T>& rcond, T* work,
           SecondWork<T>* second_work, Index& info);

template <Scalar T>
void tpcon(char norm, char uplo, char diag, Index n, const T* ap, RealOf<T>& rcond, T* work,
           SecondWork<T>* second_work, Index& info);

// kd counts the off-diagonals only, so ldab is at least kd + 1 even when diag says that the
// diagonal counts as ones.
template <Scalar T>
void tbcon(char norm, char uplo, char diag, Index n, Index kd, const T* ab, Index ldab, RealOf<T>& rcond,
           T* work, SecondWork<T>* second_work, Index& info);

}  // namespace vorn::lapack::entry
