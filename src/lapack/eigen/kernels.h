// The kernels of the rotations and of the bisection.
#pragma once

#include "lapack/eigen/rotation.h"

namespace vorn::lapack {

/// A line holds one entry of each of several vectors, side by side.
inline constexpr Index line_bytes = 128;

/// Applies `count` rotations to `line` and the lines that follow it at distances of `step` lines.
template <Scalar S, class Isa>
void rotate_lines(RealOf<S>* line, Index step, const Rotation<S>* rotations, Index count);

/// A symmetric tridiagonal matrix, as its Sturm sequences see it.
template <Real R>
struct SturmSequence {
  Index n;
  const R* d;
  const R* e2;  ///< the squares of the off-diagonal
  R pivmin;     ///< the least size of a pivot
};

/// How many eigenvalues lie below each point. A pivot is (d - e2 / pivot) - point; one of at most `pivmin` is
/// counted, and lowered to -pivmin if it is above that.
template <Real R, class Isa>
void sturm_counts(const SturmSequence<R>& t, Vector<const R> points, Index* counts);

}  // namespace vorn::lapack
