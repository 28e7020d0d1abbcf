// The kernels of the tridiagonal reduction. They never fuse a product with a sum.
#pragma once

#include "frame/views.h"

namespace vorn::lapack::reduce {

/// Completes w += alpha·v, and takes v·conj(w_pivot) + w from `column`: the rank-2 update of the column in
/// whose row v is 1 and w is `w_pivot`. The vectors are contiguous, and leave that row out.
template <Scalar T, class Isa>
void sytrd8s_combine(T alpha, T w_pivot, const T* v, T* w, Vector<T> column);

/// What a pass over the trailing matrix A works with. The vectors are indexed like its rows.
template <Scalar T>
struct PassOperands {
  Uplo uplo;
  Matrix<T> a;
  const T *v_prev, *w_prev, *v_cur;
  T* y;

  /// The stored rows of a group of columns, without its diagonal block.
  Range panel(Range group) const {
    return uplo == Uplo::upper ? Range{0, group.first} : Range{group.end, a.rows()};
  }
};

enum class Pass {
  rank2,   ///< A -= v_prev·w_prevᴴ + w_prev·v_prevᴴ
  matvec,  ///< y += A·v_cur
  fused    ///< the first and then the second, with each element loaded once
};

/// Does the share of a pass that falls to the stored elements of a group of columns, and to their mirror
/// images.
template <Scalar T, class Isa, Pass Kind>
void sytrd8s_pass(const PassOperands<T>& p, Range group);

}  // namespace vorn::lapack::reduce
