// Forwarding to the reference BLAS, for the single-complex routines that have no body of ours yet.
#include "blas/blas.h"
#include "f77/blas3.h"

namespace vorn::blas {

using T = Complex32;

template <>
void symm(Side side, Uplo uplo, T alpha, InMatrix<T> a, InMatrix<T> b, T beta, Matrix<T> c) {
  // The order of A is not passed: BLAS infers it from the side, so a 3 by 5 C needs an A of order
  // 3 on the left and of order 5 on the right.
  f77::symm(letter(side), letter(uplo), c.rows(), c.cols(), alpha, a.data(), a.ld(), b.data(), b.ld(), beta,
            c.data(), c.ld());
}

template <>
void hemm(Side side, Uplo uplo, T alpha, InMatrix<T> a, InMatrix<T> b, T beta, Matrix<T> c) {
  // The imaginary parts of A's diagonal are taken as zero, whatever is stored there.
  f77::hemm(letter(side), letter(uplo), c.rows(), c.cols(), alpha, a.data(), a.ld(), b.data(), b.ld(), beta,
            c.data(), c.ld());
}

template <>
void trmm(Side side, Uplo uplo, Diag diag, T alpha, InOperand<T> a, Matrix<T> b) {
  // The operand is split into its stored matrix and the letter of its op, so `uplo` names the
  // triangle as stored, before any transposition.
  f77::trmm(letter(side), letter(uplo), letter(a.op), letter(diag), b.rows(), b.cols(), alpha,
            a.stored.data(), a.stored.ld(), b.data(), b.ld());
}

template <>
void trsm(Side side, Uplo uplo, Diag diag, T alpha, InOperand<T> a, Matrix<T> b) {
  // The solution overwrites B. BLAS does not test for singularity, so the caller must rule out a
  // zero on a non-unit diagonal.
  f77::trsm(letter(side), letter(uplo), letter(a.op), letter(diag), b.rows(), b.cols(), alpha,
            a.stored.data(), a.stored.ld(), b.data(), b.ld());
}

}  // namespace vorn::blas
