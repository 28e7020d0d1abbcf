// The level-2 steps that form the columns of a block reflector's T one at a time.
#pragma once

#include "blas/blas.h"
#include "blas/level2/kernels.h"
#include "lapack/qr/reflectors.h"

namespace vorn::lapack::qr {

/// The two level-2 steps that form a column of T, as the library's xGEMV and xTRMV take them: through their
/// entries' checks and dispatch, for any size.
template <Scalar T>
struct CalledSteps {
  void product(T alpha, Matrix<const T> a, Vector<const T> x, T beta, Vector<T> y) const {
    adjoint_product<T>(alpha, a, x, beta, y);
  }
  void upper_times(Matrix<const T> t, Vector<T> x) const { blas::trmv<T>(Uplo::upper, Diag::non_unit, t, x); }
};

/// The same steps on a matrix whose products each fit one call of the kernel, and contiguous vectors: the
/// calls that xGEMV and xTRMV would make, with the instruction set chosen once for all the columns. beta is
/// 0 or 1.
template <Scalar T, class Isa>
struct KernelSteps {
  void product(T alpha, Matrix<const T> a, Vector<const T> x, T beta, Vector<T> y) const {
    if (a.empty()) return;
    if (alpha != T(0)) return blas::gemv_t_kernel<T, Isa, is_complex<T>>(alpha, a, x, beta, y);
    if (beta == T(0))
      for (Index i = 0; i < y.size(); ++i) y[i] = 0;
  }
  void upper_times(Matrix<const T> t, Vector<T> x) const {
    if (x.size() == 1) x[0] *= t(0, 0);
    if (x.size() > 1) blas::trmv_kernel<T, Isa>(Uplo::upper, false, Diag::non_unit, t, x);
  }
};

/// `body(steps)` with the kernel steps where every product of V fits one call of the kernel.
template <Scalar T>
void with_steps(InMatrix<T> v, auto body) {
  if (v.rows() * v.cols() > whole_in_one_call) return body(CalledSteps<T>{});
  with_unfused_isa([&]<class Isa>(Isa) { body(KernelSteps<T, Isa>{}); });
}

}  // namespace vorn::lapack::qr
