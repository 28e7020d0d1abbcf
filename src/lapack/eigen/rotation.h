// Plane rotations, the sweeps that they come in, and the vectors that they act on.
#pragma once

#include <utility>

#include "frame/views.h"
#include "lapack/direction.h"

namespace vorn::lapack {

/// The sine is real, except in the reduction of a Hermitian band.
template <Scalar S>
struct Rotation {
  RealOf<S> c;
  S s;

  /// Each product is rounded by itself, here and in every kernel, so all ways of rotating give the same bits.
  template <Scalar T>
  void apply(T& x, T& y) const {
    T rotated = c * x + s * y;
    y = c * y - conj(s) * x;
    x = rotated;
  }
};

/// A walk over neighbouring entries. Its rotation k takes the k-th entry that it meets as x and the next as
/// y, so a backward sweep is a forward one on mirrored views, and algorithms need only one direction.
struct Sweep {
  Range entries;
  Direction direction;

  constexpr bool forward() const { return direction == Direction::forward; }
  constexpr Index rotations() const { return entries.size() - 1; }
  constexpr Index step() const { return forward() ? 1 : -1; }

  /// The k-th entry that it meets.
  constexpr Index operator[](Index k) const { return forward() ? entries.first + k : entries.end - 1 - k; }

  /// The walk over those of its entries that it meets at `turns`.
  constexpr Sweep operator()(Range turns) const {
    Index first = (*this)[forward() ? turns.first : turns.end - 1];
    return {{first, first + turns.size()}, direction};
  }
};

/// The rows of a matrix that is rotated from the right, or the columns of one that is rotated from the left.
template <Scalar T>
struct Vectors {
  Matrix<T> matrix;
  Side side;
  Index track = 0;  ///< which rotations they receive, where a sweep makes more than one sequence

  Index count() const { return side == Side::right ? matrix.rows() : matrix.cols(); }

  /// Entry k of every vector.
  Vector<T> entry(Index k) const { return side == Side::right ? matrix.col(k) : matrix.row(k); }

  Vectors operator()(Range some) const {
    return {side == Side::right ? matrix(some, all) : matrix(all, some), side, track};
  }

  void exchange(Index j, Index k) const {
    if (count() == 0) return;
    Vector<T> x = entry(j), y = entry(k);
    for (Index i = 0; i < count(); ++i) std::swap(x[i], y[i]);
  }
};

}  // namespace vorn::lapack
