// The reduction to bidiagonal form, B = Qᴴ·A·P. B is upper bidiagonal unless A has fewer rows than columns.
#pragma once

#include <span>

#include "frame/plans.h"
#include "frame/views.h"

namespace vorn::lapack::reduce {

/// The diagonals of B, and the factors of the reflectors of Q and of P.
template <Scalar T>
struct Bidiagonal {
  RealOf<T>* d;
  RealOf<T>* e;
  T* tauq;
  T* taup;

  Bidiagonal from(Index i) const { return {d + i, e + i, tauq + i, taup + i}; }
};

/// The first nb steps of the reduction of A. X and Y have nb columns. The rest of A has afterwards still to
/// lose V·Yᴴ + X·U, where V and U are the column and the row reflectors, stored in A with their heads of 1.
template <Scalar T>
struct Panel {
  Matrix<T> a, x, y;
  Bidiagonal<T> b;

  Index nb() const { return x.cols(); }
};

/// The most steps of a panel that `gebrd8x` reduces.
inline constexpr Index widest_panel = 32;

/// Reduces a panel, which must be narrower than A, as xLABRD does, but the first nb rows of X and Y are
/// scratch. `partials` has A's rows and a column for each thread to use; `row` has room for a row of A.
template <Scalar T>
void gebrd8x(const Panel<T>& panel, Matrix<T> partials, T* row);

/// Reduces A, which is not empty, with at least max(m, n) elements of `work`. Returns how many it wants.
template <Scalar T>
Index gebrd(const GebrdPlan& plan, Matrix<T> a, Bidiagonal<T> b, std::span<T> work);

}  // namespace vorn::lapack::reduce
