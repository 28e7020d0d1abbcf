// A band matrix in the storage of its LU factorisation.
#pragma once

#include "frame/views.h"

namespace vorn::lapack {

/// With a leading dimension one less than the array's, the band is indexed as a full matrix. Column j has
/// storage for the rows j - kv, ..., j + kl, of which the first kl take the fill-in of U; touch no others.
template <class T>
struct Band : Matrix<T> {
  Index kl, ku;

  constexpr Band(T* ab, Index m, Index n, Index below, Index above, Index ldab)
      : Matrix<T>(ab + below + above, m, n, ldab - 1), kl(below), ku(above) {}

  /// The superdiagonals of U.
  constexpr Index kv() const { return kl + ku; }

  /// The rows of the multipliers of column j.
  constexpr Range below(Index j) const { return {j + 1, min(j + 1 + kl, this->rows())}; }

  /// The rows from the first diagonal element of a panel down to its last multiplier.
  constexpr Range rows_of(Range panel) const { return {panel.first, below(panel.end - 1).end}; }

  /// The end of the columns in which row `pivot`, counted from 1, had elements at the start.
  constexpr Index reach_of(Index pivot) const { return min(pivot + ku, this->cols()); }
};

}  // namespace vorn::lapack
