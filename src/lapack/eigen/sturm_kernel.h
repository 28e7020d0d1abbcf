// The kernel of the bisection.
#pragma once

#include "frame/views.h"

namespace vorn::lapack {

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
