// The BLAS as the rest of the library calls it: on views, which give the sizes, and without argument checks.
// Each routine does all that its public entry does after the checks, quick returns and threading included.
#pragma once

#include <span>

#include "frame/views.h"

namespace vorn::blas {

// Level 1

/// y += alpha·x
template <Scalar T>
void axpy(Exactly<T> alpha, InVector<T> x, Vector<T> y);

/// x *= alpha
template <Scalar T>
void scal(Exactly<T> alpha, Vector<T> x);

/// xᵀ·y
template <Scalar T>
T dotu(InVector<T> x, InVector<T> y);

/// xᴴ·y
template <Scalar T>
T dotc(InVector<T> x, InVector<T> y);

/// xᴴ·y of n ≥ 1 contiguous elements, as `dotc` adds them.
template <Scalar T>
using ContiguousDot = T (*)(Index n, const T* x, const T* y);

/// The function that `dotc` calls for contiguous vectors on this processor: for a loop of many short dot
/// products, which then choose once.
template <Scalar T>
ContiguousDot<T> contiguous_dotc();

// Level 2

/// y = alpha·op(A)·x + beta·y
template <Scalar T>
void gemv(Exactly<T> alpha, InOperand<T> a, InVector<T> x, Exactly<T> beta, Vector<T> y);

/// A += alpha·x·yᵀ
template <Scalar T>
void geru(Exactly<T> alpha, InVector<T> x, InVector<T> y, Matrix<T> a);

/// A += alpha·x·yᴴ
template <Scalar T>
void gerc(Exactly<T> alpha, InVector<T> x, InVector<T> y, Matrix<T> a);

/// x = op(A)·x. Here and below, `uplo` names the triangle of A as it is stored.
template <Scalar T>
void trmv(Uplo uplo, Diag diag, InOperand<T> a, Vector<T> x);

/// x = op(A)⁻¹·x
template <Scalar T>
void trsv(Uplo uplo, Diag diag, InOperand<T> a, Vector<T> x);

// Level 3. For real elements the Hermitian routines are the symmetric ones.

/// C = alpha·op(A)·op(B) + beta·C
template <Scalar T>
void gemm(Exactly<T> alpha, InOperand<T> a, InOperand<T> b, Exactly<T> beta, Matrix<T> c);

/// One of several products C = alpha·op(A)(rows, :)·op(B) + beta·C that read rows of the same A.
template <Scalar T>
struct RowsProduct {
  Range rows;
  Operand<T> b = Matrix<T>{};
  Matrix<T> c;
};

/// Each product with the bits that `gemm` gives it alone, in any order: their C must not overlap. Where their
/// blocks agree, the rows of A that several read are packed once for all of them.
template <Scalar T>
void gemm_sharing_a(Exactly<T> alpha, InOperand<T> a, Exactly<T> beta,
                    std::span<const RowsProduct<T>> products);

/// C = alpha·A·B + beta·C or alpha·B·A + beta·C, with A symmetric.
template <Scalar T>
void symm(Side side, Uplo uplo, Exactly<T> alpha, InMatrix<T> a, InMatrix<T> b, Exactly<T> beta, Matrix<T> c);

/// The same with A Hermitian.
template <Scalar T>
void hemm(Side side, Uplo uplo, Exactly<T> alpha, InMatrix<T> a, InMatrix<T> b, Exactly<T> beta, Matrix<T> c);

/// One triangle of C = alpha·op(A)·op(A)ᵀ + beta·C
template <Scalar T>
void syrk(Uplo uplo, Exactly<T> alpha, InOperand<T> a, Exactly<T> beta, Matrix<T> c);

/// One triangle of C = alpha·op(A)·op(A)ᴴ + beta·C
template <Scalar T>
void herk(Uplo uplo, RealOf<T> alpha, InOperand<T> a, RealOf<T> beta, Matrix<T> c);

/// One triangle of C = alpha·op(A)·op(B)ᵀ + alpha·op(B)·op(A)ᵀ + beta·C
template <Scalar T>
void syr2k(Uplo uplo, Exactly<T> alpha, InOperand<T> a, InOperand<T> b, Exactly<T> beta, Matrix<T> c);

/// One triangle of C = alpha·op(A)·op(B)ᴴ + conj(alpha)·op(B)·op(A)ᴴ + beta·C
template <Scalar T>
void her2k(Uplo uplo, Exactly<T> alpha, InOperand<T> a, InOperand<T> b, RealOf<T> beta, Matrix<T> c);

/// B = alpha·op(A)·B or alpha·B·op(A)
template <Scalar T>
void trmm(Side side, Uplo uplo, Diag diag, Exactly<T> alpha, InOperand<T> a, Matrix<T> b);

/// B = alpha·op(A)⁻¹·B or alpha·B·op(A)⁻¹
template <Scalar T>
void trsm(Side side, Uplo uplo, Diag diag, Exactly<T> alpha, InOperand<T> a, Matrix<T> b);

}  // namespace vorn::blas
