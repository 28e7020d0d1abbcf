/*
 * Implements axpy, scal, dotu and dotc on vector views by passing each view's length, base and
 * increment to a BLAS routine chosen by scalar type.
 */
#include "blas/interim.h"

namespace vorn::interim {
VORN_INTERIM(saxpy, daxpy, caxpy, zaxpy);
VORN_INTERIM(sscal, dscal, cscal, zscal);
VORN_INTERIM(sdot, ddot, cdotu, zdotu);
// Real types reuse sdot and ddot, since conjugation leaves a real number unchanged.
VORN_INTERIM(sdot, ddot, cdotc, zdotc);
}  // namespace vorn::interim

namespace vorn::blas {
using namespace interim;
template <Scalar T>
void axpy(Exactly<T> alpha, InVector<T> x, Vector<T> y) {
  // The length comes from y, so x must not be shorter.
  call(zaxpy<T>, y.size(), alpha, base(x), x.inc(), base(y), y.inc());
}
template <Scalar T>
void scal(Exactly<T> alpha, Vector<T> x) {
  call(zscal<T>, x.size(), alpha, base(x), x.inc());
}
template <Scalar T>
T dotu(InVector<T> x, InVector<T> y) {
  return call<T>(zdotu<T>, x.size(), base(x), x.inc(), base(y), y.inc());
}
template <Scalar T>
T dotc(InVector<T> x, InVector<T> y) {
  // Here x gives the length.
  return call<T>(zdotc<T>, x.size(), base(x), x.inc(), base(y), y.inc());
}
VORN_INSTANTIATE(axpy);
VORN_INSTANTIATE(scal);
VORN_INSTANTIATE(dotu);
VORN_INSTANTIATE(dotc);
}  // namespace vorn::blas
