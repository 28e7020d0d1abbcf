/*
 * Forwards complex matrix products to an interim routine, instantiated here for Complex32.
 */
#include "blas/interim.h"

namespace vorn::interim {
VORN_INTERIM(sgemm, dgemm, cgemm, zgemm);
}  // namespace vorn::interim

namespace vorn::blas {
using namespace interim;
template <Scalar T>
void gemm(Exactly<T> alpha, InOperand<T> a, InOperand<T> b, Exactly<T> beta, Matrix<T> c) {
  // a.cols() is the inner dimension, counted after a.op applies; ld belongs to the stored matrix.
  call(zgemm<T>, a.op, b.op, c.rows(), c.cols(), a.cols(), alpha, a.stored.data(), a.stored.ld(),
       b.stored.data(), b.stored.ld(), beta, c.data(), c.ld());
}
VORN_INSTANTIATE_FOR(gemm, Complex32);
}  // namespace vorn::blas
