// The level-2 steps that form the columns of a block reflector's T one at a time.
#pragma once

#include "blas/blas.h"
#include "blas/level2/kernels.h"
#include "frame/checked.h"
#include "frame/workspace.h"
#include "lapack/qr/column_steps_kernel.h"
#include "lapack/qr/reflectors.h"

namespace vorn::lapack::qr {

/// The two level-2 steps that form a column of T, as the library's xGEMV and xTRMV take them: through their
/// entries' checks and dispatch, for any size. The product is y = alpha·V(rows, 0:i)ᴴ·V(rows, i) + beta·y.
template <Scalar T>
struct CalledSteps {
  Matrix<const T> v;

  void product(T alpha, Range rows, Index i, T beta, Vector<T> y) const {
    adjoint_product<T>(alpha, v(rows, {0, i}), v.col(i)(rows), beta, y);
  }
  void upper_times(Matrix<const T> t, Vector<T> x) const { blas::trmv<T>(Uplo::upper, Diag::non_unit, t, x); }
};

/// The same steps on a matrix whose products each fit one call of the kernel, and contiguous vectors: the
/// sums that xGEMV and xTRMV would form, with the instruction set chosen once for all the columns. beta is
/// 0 or 1. In double precision `across` may hold V's elements below its diagonal by rows, `stride` apart.
template <Scalar T, class Isa>
struct KernelSteps {
  Matrix<const T> v;
  const T* across = nullptr;
  Index stride = 0;

  void product(T alpha, Range rows, Index i, T beta, Vector<T> y) const {
    Matrix<const T> a = v(rows, {0, i});
    Vector<const T> x = v.col(i)(rows);
    if (a.empty()) return;
    if (alpha != T(0)) {
      if constexpr (std::same_as<T, double>)
        if (across != nullptr && y.contiguous())
          return adjoint_columns<Isa>(alpha, a, across + rows.first * stride, stride, x.data(), beta,
                                      y.data());
      return blas::gemv_t_kernel<T, Isa, is_complex<T>>(alpha, a, x, beta, y);
    }
    if (beta == T(0))
      for (Index j = 0; j < y.size(); ++j) y[j] = 0;
  }
  void upper_times(Matrix<const T> t, Vector<T> x) const {
    if (x.size() == 1) x[0] *= t(0, 0);
    if (x.size() <= 1) return;
    if constexpr (!is_complex<T>)
      if (x.contiguous()) return upper_times_in_order<T, Isa>(t, x.data());
    blas::trmv_kernel<T, Isa>(Uplo::upper, false, Diag::non_unit, t, x);
  }
};

/// to[r·k + c] = V(r, c) for c < r, with k the columns of V.
template <Scalar T>
void copy_below_diagonal_by_rows(Matrix<const T> v, T* to) {
  const Index k = v.cols();
  for (Index c = 0; c < k; ++c)
    for (Index r = c + 1; r < v.rows(); ++r) to[r * k + c] = v(r, c);
}

/// Up to this many bytes, the rows of V that the kernel steps take lie on the stack.
inline constexpr Index rows_of_v_stack_bytes = 8192;

/// `body(steps)` with the kernel steps where every product of V fits one call of the kernel.
template <Scalar T>
void with_steps(InMatrix<T> v, auto body) {
  if (product(v.rows(), v.cols()) > whole_in_one_call) return body(CalledSteps<T>{v});
  with_unfused_isa([&]<class Isa>(Isa) {
    if constexpr (std::same_as<T, double>) {
      // The products take each row of V across the columns that it reaches.
      Workspace<T, rows_of_v_stack_bytes> rows(product(v.rows(), v.cols()));
      if (rows) {
        copy_below_diagonal_by_rows(v, rows.data());
        return body(KernelSteps<T, Isa>{v, rows.data(), v.cols()});
      }
    }
    body(KernelSteps<T, Isa>{v});
  });
}

}  // namespace vorn::lapack::qr
