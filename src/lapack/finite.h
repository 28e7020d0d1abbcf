// The drivers' door for data that hold an infinity or a NaN. Most drivers scale by the norm of their input,
// and an infinite norm scales it by 0: from there they can loop for ever, end the program through an inner
// routine's report of an illegal argument, write past their arrays, or return NaN as a success. So they look
// at their data first, and report such data as a failure of their own instead of working on it.
#pragma once

#include <algorithm>

#include "frame/options.h"
#include "frame/scalar.h"
#include "frame/workspace.h"

namespace vorn::lapack {

/// Whether the m×n matrix at `a` holds an Inf or a NaN; with `uplo` 'U' or 'L', only its triangle of that
/// name is read. Sizes that no legal call has give false, and nothing is read.
template <Scalar T>
bool holds_non_finite(char uplo, Index m, Index n, const T* a, Index lda) {
  if (m < 0 || n < 0 || lda < max(1, m)) return false;
  const bool upper = lsame(uplo, 'U'), lower = lsame(uplo, 'L');
  for (Index j = 0; j < n; ++j) {
    const Index first = lower ? j : 0, end = upper ? min(j + 1, m) : m;
    for (Index i = first; i < end; ++i)
      if (!is_finite(a[i + j * lda])) return true;
  }
  return false;
}

/// Whether the n elements at `x` hold an Inf or a NaN.
template <Scalar T>
bool holds_non_finite(Index n, const T* x) {
  return holds_non_finite('A', n, 1, x, max(1, n));
}

/// Reports data that hold an Inf or a NaN as `failure`, unless another argument is illegal, which is then
/// reported as the driver reports it. `call(lwork, x, y)` runs the driver with that LWORK, and with the
/// arrays x and y of `count` and `second_count` elements in place of the data, or with the caller's own where
/// they are null. It runs on zeros, with the caller's LWORK, and so checks every argument as the driver
/// would; without memory for the zeros, the driver's query checks all but the workspace's lengths (a driver
/// that has no query is then not called, and checks nothing).
template <Scalar T>
void refuse_non_finite(Index& info, Index failure, Index lwork, Index count, Index second_count, auto call) {
  Workspace<T> zeros, second_zeros;
  if (zeros.reserve(max(count, 1)) && second_zeros.reserve(max(second_count, 1))) {
    std::fill_n(zeros.data(), max(count, 1), T(0));
    std::fill_n(second_zeros.data(), max(second_count, 1), T(0));
    call(lwork, zeros.data(), second_zeros.data());
  } else {
    call(work_query, nullptr, nullptr);
  }
  if (info >= 0) info = failure;
}

}  // namespace vorn::lapack
