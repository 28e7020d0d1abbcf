// The drivers' door for data that hold an infinity or a NaN. Most drivers scale by the norm of their input,
// and an infinite norm scales it by 0: from there they can loop for ever, end the program through an inner
// routine's report of an illegal argument, write past their arrays, or return NaN as a success. So they look
// at their data first, and report such data as a failure of their own instead of working on it.
#pragma once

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

/// Reports data that hold an Inf or a NaN as `failure`, unless another argument is illegal: the driver's
/// query, `call(work_query)`, checks all but the workspace's lengths, and reports the first illegal one as
/// the driver does.
void refuse_non_finite(auto call, Index& info, Index failure) {
  call(work_query);
  if (info == 0) info = failure;
}

}  // namespace vorn::lapack
