// Dense test matrices in LAPACK's other layouts.
#pragma once

#include "support/arrays.h"

namespace vorn::test {

/// The band of `a` in band storage under `spare` further rows, with NaN in every other slot.
template <Scalar T>
Dense<T> banded(const Dense<T>& a, Index kl, Index ku, Index spare = 0) {
  return {spare + kl + ku + 1, a.cols(), [&](Index slot, Index j) {
            Index i = slot - spare - ku + j;
            return slot >= spare && i >= 0 && i < a.rows() ? a(i, j) : nan<T>;
          }};
}

/// The same for a triangle with `kd` off-diagonals.
template <Scalar T>
Dense<T> banded(Uplo uplo, const Dense<T>& a, Index kd) {
  return uplo == Uplo::upper ? banded(a, 0, kd) : banded(a, kd, 0);
}

/// A triangle of `a` in packed storage, as one column.
template <Scalar T>
Dense<T> packed(Uplo uplo, const Dense<T>& a) {
  Dense<T> ap(a.cols() * (a.cols() + 1) / 2, 1);
  T* next = ap.data();
  for (Index j = 0; j < a.cols(); ++j)
    for (Index i = 0; i < a.rows(); ++i)
      if (in_triangle(uplo, i, j)) *next++ = a(i, j);
  return ap;
}

/// `a` with NaN on its diagonal, if that counts as ones.
template <Scalar T>
Dense<T> hiding_unit_diagonal(Diag diag, const Dense<T>& a) {
  return {a.rows(), a.cols(),
          [&](Index i, Index j) { return i == j && diag == Diag::unit ? nan<T> : a(i, j); }};
}

}  // namespace vorn::test
