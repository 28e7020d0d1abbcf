// y = alpha·|op(A)|·|x| + beta·|y|, the denominator of a componentwise backward error.
#pragma once

#include "xblas/row_view.h"

namespace vorn::xblas {

/// Elements of A and x count as `abs1`. An element of y ends as 0 only if each of its terms has a factor that
/// is 0; the others are moved away from 0 by `margin`.
template <Scalar T>
void abs_product(RealOf<T> alpha, const RowView<T>& a, Vector<const T> x, RealOf<T> beta, Vector<RealOf<T>> y,
                 RealOf<T> margin);

namespace entry {

template <Scalar T>
void la_geamv(Index trans, Index m, Index n, RealOf<T> alpha, const T* a, Index lda, const T* x, Index incx,
              RealOf<T> beta, RealOf<T>* y, Index incy);

template <Scalar T>
void la_gbamv(Index trans, Index m, Index n, Index kl, Index ku, RealOf<T> alpha, const T* ab, Index ldab,
              const T* x, Index incx, RealOf<T> beta, RealOf<T>* y, Index incy);

/// The Hermitian routine differs only in its name.
template <Scalar T, bool Hermitian = false>
void la_syamv(Index uplo, Index n, RealOf<T> alpha, const T* a, Index lda, const T* x, Index incx,
              RealOf<T> beta, RealOf<T>* y, Index incy);

}  // namespace entry
}  // namespace vorn::xblas
