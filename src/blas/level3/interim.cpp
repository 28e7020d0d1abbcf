#include "blas/interim.h"

namespace vorn::interim {
VORN_INTERIM(ssymm, dsymm, csymm, zsymm);
VORN_INTERIM(ssymm, dsymm, chemm, zhemm);
VORN_INTERIM(ssyrk, dsyrk, csyrk, zsyrk);
VORN_INTERIM(ssyrk, dsyrk, cherk, zherk);
VORN_INTERIM(ssyr2k, dsyr2k, csyr2k, zsyr2k);
VORN_INTERIM(ssyr2k, dsyr2k, cher2k, zher2k);
VORN_INTERIM(strmm, dtrmm, ctrmm, ztrmm);
VORN_INTERIM(strsm, dtrsm, ctrsm, ztrsm);
}  // namespace vorn::interim

namespace vorn::blas {
using namespace interim;
template <Scalar T>
void symm(Side side, Uplo uplo, Exactly<T> alpha, InMatrix<T> a, InMatrix<T> b, Exactly<T> beta,
          Matrix<T> c) {
  call(zsymm<T>, side, uplo, c.rows(), c.cols(), alpha, a.data(), a.ld(), b.data(), b.ld(), beta, c.data(),
       c.ld());
}
template <Scalar T>
void hemm(Side side, Uplo uplo, Exactly<T> alpha, InMatrix<T> a, InMatrix<T> b, Exactly<T> beta,
          Matrix<T> c) {
  call(zhemm<T>, side, uplo, c.rows(), c.cols(), alpha, a.data(), a.ld(), b.data(), b.ld(), beta, c.data(),
       c.ld());
}
template <Scalar T>
void syrk(Uplo uplo, Exactly<T> alpha, InOperand<T> a, Exactly<T> beta, Matrix<T> c) {
  call(zsyrk<T>, uplo, a.op, c.rows(), a.cols(), alpha, a.stored.data(), a.stored.ld(), beta, c.data(),
       c.ld());
}
template <Scalar T>
void herk(Uplo uplo, RealOf<T> alpha, InOperand<T> a, RealOf<T> beta, Matrix<T> c) {
  call(zherk<T>, uplo, a.op, c.rows(), a.cols(), alpha, a.stored.data(), a.stored.ld(), beta, c.data(),
       c.ld());
}
template <Scalar T>
void syr2k(Uplo uplo, Exactly<T> alpha, InOperand<T> a, InOperand<T> b, Exactly<T> beta, Matrix<T> c) {
  call(zsyr2k<T>, uplo, a.op, c.rows(), a.cols(), alpha, a.stored.data(), a.stored.ld(), b.stored.data(),
       b.stored.ld(), beta, c.data(), c.ld());
}
template <Scalar T>
void her2k(Uplo uplo, Exactly<T> alpha, InOperand<T> a, InOperand<T> b, RealOf<T> beta, Matrix<T> c) {
  call(zher2k<T>, uplo, a.op, c.rows(), a.cols(), alpha, a.stored.data(), a.stored.ld(), b.stored.data(),
       b.stored.ld(), beta, c.data(), c.ld());
}
template <Scalar T>
void trmm(Side side, Uplo uplo, Diag diag, Exactly<T> alpha, InOperand<T> a, Matrix<T> b) {
  call(ztrmm<T>, side, uplo, a.op, diag, b.rows(), b.cols(), alpha, a.stored.data(), a.stored.ld(), b.data(),
       b.ld());
}
template <Scalar T>
void trsm(Side side, Uplo uplo, Diag diag, Exactly<T> alpha, InOperand<T> a, Matrix<T> b) {
  call(ztrsm<T>, side, uplo, a.op, diag, b.rows(), b.cols(), alpha, a.stored.data(), a.stored.ld(), b.data(),
       b.ld());
}
VORN_INSTANTIATE(symm);
VORN_INSTANTIATE(hemm);
VORN_INSTANTIATE(syrk);
VORN_INSTANTIATE(herk);
VORN_INSTANTIATE(syr2k);
VORN_INSTANTIATE(her2k);
VORN_INSTANTIATE(trmm);
VORN_INSTANTIATE(trsm);
}  // namespace vorn::blas
