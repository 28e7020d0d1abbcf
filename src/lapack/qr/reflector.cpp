#include "lapack/qr/reflector.h"

#include "lapack/qr/entries.h"

namespace vorn::lapack {

template <Real R>
void entry::larfg(Index n, R& alpha, R* x, Index incx, R& tau) {
  tau = qr::generate_reflector(n, alpha, x, incx);
}

template <Scalar T>
void entry::larf(char side, Index m, Index n, const T* v, Index incv, T tau, T* c, Index ldc, T* work) {
  // Like the reference routine, any letter but L is the right side, and no argument is checked.
  qr::apply_reflector(lsame(side, 'L') ? Side::left : Side::right, v, incv, tau,
                      Matrix<T>{c, max(m, 0), max(n, 0), ldc}, work);
}

VORN_INSTANTIATE_REAL(entry::larfg);
VORN_INSTANTIATE(entry::larf);

}  // namespace vorn::lapack
