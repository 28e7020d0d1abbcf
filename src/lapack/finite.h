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

/// Whether the band of order n with kd diagonals on the side `uplo` of its diagonal, stored at `ab` as the
/// band drivers take it, holds an Inf or a NaN; the corner of AB that holds no element is not read. Sizes
/// that no legal call has give false, and nothing is read.
template <Scalar T>
bool band_holds_non_finite(char uplo, Index n, Index kd, const T* ab, Index ldab) {
  const bool upper = lsame(uplo, 'U');
  if (n < 0 || kd < 0 || ldab < kd + 1 || !(upper || lsame(uplo, 'L'))) return false;
  for (Index j = 0; j < n; ++j) {
    const Index first = upper ? kd - min(j, kd) : 0, last = upper ? kd : min(kd, n - 1 - j);
    for (Index i = first; i <= last; ++i)
      if (!is_finite(ab[i + j * ldab])) return true;
  }
  return false;
}

/// The INFO of a pencil (A, B) of order n that holds an Inf or a NaN: `a_code` for A, that of B (two
/// arguments on) for B, and 0 for finite data.
template <Scalar T>
Index pencil_refusal(Index n, const T* a, Index lda, const T* b, Index ldb, Index a_code) {
  return holds_non_finite('A', n, n, a, lda) ? a_code : holds_non_finite('A', n, n, b, ldb) ? a_code - 2 : 0;
}

/// The length of a packed triangle of order n; 0 for a negative order, which is refused before AP is read.
constexpr Index packed_length(Index n) { return n > 0 ? n * (n + 1) / 2 : 0; }

/// The code of a tridiagonal solver that failed on rows 1 to N, as xSYEVD and xHEEVD report it.
constexpr Index failed_on_all_rows(char jobz, Index n) { return lsame(jobz, 'V') ? 2 * n + 1 : n - 1; }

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

/// The refusal of a driver that counts in M the eigenvalues that it found or selected: none.
template <Scalar T>
void refuse_counted(Index& info, Index& m, Index failure, Index lwork, Index count, Index second_count,
                    auto call) {
  refuse_non_finite<T>(info, failure, lwork, count, second_count, call);
  m = 0;
}

}  // namespace vorn::lapack
