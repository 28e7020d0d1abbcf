// The reduction of a symmetric or Hermitian matrix to real tridiagonal form, T = Qᴴ·A·Q.
#pragma once

#include <span>

#include "frame/plans.h"
#include "frame/views.h"

namespace vorn::lapack::reduce {

/// The diagonals of T, and the factors of the reflectors of Q.
template <Scalar T>
struct Tridiagonal {
  RealOf<T>* d;
  RealOf<T>* e;
  T* tau;

  Tridiagonal from(Index i) const { return {d + i, e + i, tau + i}; }
};

/// The threads worth using on a matrix of order n.
template <Scalar T>
Index sytrd_threads(Index n);

/// The unblocked reduction, with one pass over the trailing matrix for each reflector. `vectors` has A's
/// rows, and one column more than there are threads to use, which are at most `sytrd_threads`.
template <Scalar T>
void sytrd8s(const SytrdPlan& plan, Uplo uplo, Matrix<T> a, Tridiagonal<T> t, Matrix<T> vectors);

/// Reduces A, of order 2 or more. `work` may have any length.
template <Scalar T>
void sytrd(const SytrdPlan& plan, Uplo uplo, Matrix<T> a, Tridiagonal<T> t, std::span<T> work);

}  // namespace vorn::lapack::reduce

/// Explicit instantiations for the three precisions that have this reduction.
#define VORN_INSTANTIATE_SYTRD(name, ...)                 \
  VORN_INSTANTIATE_REAL(name __VA_OPT__(, ) __VA_ARGS__); \
  VORN_INSTANTIATE_FOR(name, ::vorn::Complex32 __VA_OPT__(, ) __VA_ARGS__)
