// The implicit QL and QR iterations for the eigenvalues of a symmetric tridiagonal matrix. A QL sweep is a QR
// sweep run backward. Both iterations leave the eigenvalues unsorted.
#pragma once

#include "lapack/eigen/diagonals.h"
#include "lapack/eigen/sink.h"

namespace vorn::lapack {

/// The iterations give up after this many sweeps for each eigenvalue.
inline constexpr Index sweeps_per_eigenvalue = 30;

/// Records its rotations in `sink`, if there is one. Returns the number of items done, an item being a sweep
/// or a block of order 2. The matrix has converged if its off-diagonal is then zero.
template <Real R>
Index tridiagonal_qr(Diagonals<R> t, RotationSink<R>* sink);

/// The classical iteration, which rotates the columns of Z after every sweep and needs only 2n - 2 reals of
/// `work`, or none if Z is empty. Returns the number of sweeps.
template <Scalar T>
Index serial_tridiagonal_qr(Diagonals<RealOf<T>> t, Matrix<T> z, RealOf<T>* work);

}  // namespace vorn::lapack
