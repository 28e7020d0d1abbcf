// xGEMV, defined for the files that instantiate it.
#pragma once

#include "blas/blas.h"
#include "blas/level1/kernels.h"
#include "blas/level2/entries.h"
#include "blas/level2/kernels.h"
#include "blas/level2/shares.h"
#include "blas/level2/staging.h"
#include "frame/errors.h"

namespace vorn::blas {
namespace {

/// y *= beta, never fused; a beta of 0 clears y whatever it holds.
template <Scalar T>
void apply_beta(T beta, Vector<T> y) {
  // With beta 1 the call ends before y is read or written.
  if (beta == T(1)) return;
  if (beta == T(0)) {
    for (Index i = 0; i < y.size(); ++i) y[i] = 0;
  } else if (y.contiguous()) {
    with_unfused_isa([&]<class Isa>(Isa) { scal_kernel<T, Isa>(y.size(), beta, y.data()); });
  } else {
    // A strided y is scaled where it lies, without the copy that the product paths make.
    for (Index i = 0; i < y.size(); ++i) y[i] *= beta;
  }
}

/// The kernel scales or clears y as it adds the first columns.
template <Scalar T>
void gemv_by_rows(T alpha, Matrix<const T> a, Vector<const T> x, T beta, Vector<T> y) {
  // Visible cuts make share_out divide a small matrix as well, running its shares in turn on the
  // calling thread. A float matrix of 200 by 200 holds 160,000 bytes, under the 393,216 that call
  // for threads, but its work is 2·200·0.0001·200 = 8, so it is still cut into up to 8 shares.
  constexpr Cuts cuts = std::same_as<T, float> ? Cuts::visible : Cuts::invisible;
  // The kernel runs down the columns along y, so y is staged and x may stay strided. One copy
  // serves all the shares, and it is written back only after share_out returns.
  with_staged(y, [&](Vector<T> staged) {
    share_out(a, a.rows(), cuts, [&]<class Isa>(Isa, Range rows) {
      gemv_n_kernel<T, Isa>(alpha, a(rows, all), x, staged(rows), beta);
    });
  });
}

template <Scalar T, bool Conjugate>
void gemv_by_columns(T alpha, Matrix<const T> a, Vector<const T> x, T beta, Vector<T> y) {
  constexpr Cuts cuts = by_precision<T>(Cuts::invisible, Cuts::visible, Cuts::visible, Cuts::invisible);
  // Here x runs down the columns and is the one to stage; y takes one element per column, so its
  // increment matters less.
  with_staged(x, [&](Vector<const T> staged) {
    share_out(a, a.cols(), cuts, [&]<class Isa>(Isa, Range cols) {
      gemv_t_kernel<T, Isa, Conjugate>(alpha, a(all, cols), staged, beta, y(cols));
    });
  });
}

}  // namespace

template <Scalar T>
[[gnu::flatten]] void gemv(Exactly<T> alpha, InOperand<T> a, InVector<T> x, Exactly<T> beta, Vector<T> y) {
  // This comes before beta is looked at: with no rows or no columns y stays as it is, even for
  // beta 0. It also keeps the promise to gemv_n_kernel that there is a column.
  if (a.stored.empty()) return;
  // Neither A nor x is read here, so a NaN in them does not reach y.
  if (alpha == T(0)) return apply_beta(beta, y);
  switch (a.op) {
    case Op::none: return gemv_by_rows(alpha, a.stored, x, beta, y);
    case Op::transpose: return gemv_by_columns<T, false>(alpha, a.stored, x, beta, y);
    // For real types is_complex is false, which makes this the same instantiation as the plain
    // transpose.
    case Op::adjoint: return gemv_by_columns<T, is_complex<T>>(alpha, a.stored, x, beta, y);
  }
}

template <Scalar T>
[[gnu::flatten]] void entry::gemv(char trans, Index m, Index n, T alpha, const T* a, Index lda, const T* x,
                                  Index incx, T beta, T* y, Index incy) {
  Operand<T> op_a{Matrix{a, m, n, lda}, option<Op>(trans)};
  // The numbers are positions in the argument list, so lda is 6 and incy 11. The lower bound of
  // lda is 1 even when m is 0.
  if (Index bad = first_illegal({{1, !legal(op_a.op)},
                                 {2, m < 0},
                                 {3, n < 0},
                                 {6, lda < max(1, m)},
                                 {8, incx == 0},
                                 {11, incy == 0}}))
    return report<T>("GEMV", bad);
  // The lengths follow the operand, not the stored matrix: with m = 3, n = 5 and a transpose, x
  // has 3 elements and y has 5.
  blas::gemv<T>(alpha, op_a, strided(x, op_a.cols(), incx), beta, strided(y, op_a.rows(), incy));
}

}  // namespace vorn::blas
