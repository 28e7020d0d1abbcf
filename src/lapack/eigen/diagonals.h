// What the bidiagonal and the tridiagonal QR iterations have in common.
#pragma once

#include "f77/reflectors.h"
#include "lapack/eigen/rotation.h"

namespace vorn::lapack {

/// The diagonal and the off-diagonal of a bidiagonal or a symmetric tridiagonal matrix.
template <Real R>
struct Diagonals {
  Vector<R> d, e;

  Diagonals(R* diagonal, R* off_diagonal, Index n, Index inc = 1)
      : d(diagonal, n, inc), e(off_diagonal, n - 1, inc) {}

  Index size() const { return d.size(); }

  /// A block of the whole matrix, in the order in which a sweep meets it.
  Diagonals operator()(Sweep sweep) const {
    return {&d[sweep[0]], &e[sweep.forward() ? sweep[0] : sweep[0] - 1], sweep.entries.size(), sweep.step()};
  }

  /// The size of the largest element; a NaN does not count.
  R largest() const {
    R size = 0;
    for_each_element([&](R x) { size = std::max(size, std::abs(x)); });
    return size;
  }

  void for_each_element(auto visit) const {
    for (Vector<R> diagonal : {d, e})
      for (Index i = 0; i < diagonal.size(); ++i) visit(diagonal[i]);
  }

  /// The off-diagonal elements that are not zero; a NaN counts.
  Index couplings() const {
    Index count = 0;
    for (Index i = 0; i < e.size(); ++i) count += e[i] != 0 ? 1 : 0;
    return count;
  }
};

/// The rotation that takes (f, g) to (r, 0).
template <Real R>
Rotation<R> reference_lartg(R f, R g, R& r) {
  Rotation<R> rotation;
  f77::lartg(f, g, rotation.c, rotation.s, r);
  return rotation;
}

/// Sorts by selection, and tells `exchanged(i, k)` of every exchange. The first of equal values is taken.
template <Real R>
void selection_sort(Vector<R> values, auto goes_before, auto exchanged) {
  for (Index i = 0; i + 1 < values.size(); ++i) {
    Index best = i;
    for (Index k = i + 1; k < values.size(); ++k)
      if (goes_before(values[k], values[best])) best = k;
    if (best == i) continue;
    std::swap(values[i], values[best]);
    exchanged(i, best);
  }
}

}  // namespace vorn::lapack
