/*
 * Carries out the general products, rank-one updates and triangular operations of level 2 by
 * handing them to routines with the classic BLAS argument lists. Each function template takes its
 * views apart into sizes, pointers, leading dimensions and increments, and passes these to `call`.
 * The routines come in sets of four precisions, and the templates name a set by its last member,
 * whatever T is.
 */
#include "blas/interim.h"

namespace vorn::interim {
VORN_INTERIM(sgemv, dgemv, cgemv, zgemv);
VORN_INTERIM(sger, dger, cgeru, zgeru);
// The real routines appear again because conjugation does nothing to real numbers; gerc can thus
// be instantiated for the real types too.
VORN_INTERIM(sger, dger, cgerc, zgerc);
VORN_INTERIM(strmv, dtrmv, ctrmv, ztrmv);
VORN_INTERIM(strsv, dtrsv, ctrsv, ztrsv);
}  // namespace vorn::interim

namespace vorn::blas {
using namespace interim;
template <Scalar T>
void gemv(Exactly<T> alpha, InOperand<T> a, InVector<T> x, Exactly<T> beta, Vector<T> y) {
  // The sizes are those of the matrix as stored; a.op tells the routine how to apply it.
  call(zgemv<T>, a.op, a.stored.rows(), a.stored.cols(), alpha, a.stored.data(), a.stored.ld(), base(x),
       x.inc(), beta, base(y), y.inc());
}
template <Scalar T>
void geru(Exactly<T> alpha, InVector<T> x, InVector<T> y, Matrix<T> a) {
  call(zgeru<T>, a.rows(), a.cols(), alpha, base(x), x.inc(), base(y), y.inc(), a.data(), a.ld());
}
template <Scalar T>
void gerc(Exactly<T> alpha, InVector<T> x, InVector<T> y, Matrix<T> a) {
  call(zgerc<T>, a.rows(), a.cols(), alpha, base(x), x.inc(), base(y), y.inc(), a.data(), a.ld());
}
template <Scalar T>
void trmv(Uplo uplo, Diag diag, InOperand<T> a, Vector<T> x) {
  // The order of the triangle is taken from the length of x, not from the matrix.
  call(ztrmv<T>, uplo, a.op, diag, x.size(), a.stored.data(), a.stored.ld(), base(x), x.inc());
}
template <Scalar T>
void trsv(Uplo uplo, Diag diag, InOperand<T> a, Vector<T> x) {
  call(ztrsv<T>, uplo, a.op, diag, x.size(), a.stored.data(), a.stored.ld(), base(x), x.inc());
}
VORN_INSTANTIATE(gemv);
VORN_INSTANTIATE(geru);
VORN_INSTANTIATE(gerc);
VORN_INSTANTIATE(trmv);
VORN_INSTANTIATE(trsv);
}  // namespace vorn::blas
