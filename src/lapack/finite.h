// The drivers' door for data that hold an infinity or a NaN. Most drivers scale by the norm of their input,
// and an infinite norm scales it by 0: from there they can loop for ever, end the program through an inner
// routine's report of an illegal argument, write past their arrays, or return NaN as a success. So they look
// at their data first, and report such data as a failure of their own instead of working on it.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "frame/checked.h"
#include "frame/options.h"
#include "frame/scalar.h"
#include "frame/workspace.h"

namespace vorn::lapack {

/// Whether an element of a symmetric or Hermitian matrix is an Inf or a NaN where the drivers read it: of an
/// element on the diagonal they read the real part alone.
template <Scalar T>
bool reads_non_finite(T x, bool on_diagonal) {
  return on_diagonal ? !is_finite(real(x)) : !is_finite(x);
}

/// Whether the m×n matrix at `a` holds an Inf or a NaN; with `uplo` 'U' or 'L', only its triangle of that
/// name is read, as a symmetric or Hermitian matrix's, and of its diagonal the real part alone unless
/// `whole_diagonal`. Sizes that no legal call has give false, and nothing is read.
template <Scalar T>
bool holds_non_finite(char uplo, Index m, Index n, const T* a, Index lda, bool whole_diagonal = false) {
  if (m < 0 || n < 0 || lda < max(1, m)) return false;
  const bool upper = lsame(uplo, 'U'), lower = lsame(uplo, 'L');
  for (Index j = 0; j < n; ++j) {
    const Index first = lower ? j : 0, end = upper ? min(j + 1, m) : m;
    for (Index i = first; i < end; ++i)
      if (reads_non_finite(a[i + j * lda], (upper || lower) && i == j && !whole_diagonal)) return true;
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
  if (n < 0 || kd < 0 || Size(ldab) <= Size(kd) || !(upper || lsame(uplo, 'L'))) return false;
  for (Index j = 0; j < n; ++j) {
    const Index first = upper ? kd - min(j, kd) : 0, last = upper ? kd : min(kd, n - 1 - j);
    for (Index i = first; i <= last; ++i)
      if (reads_non_finite(ab[i + j * ldab], i == (upper ? kd : 0))) return true;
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

/// The code of a driver none of whose elements off the diagonal of the tridiagonal form converged: N - 1, as
/// xSYEV reports it, and 1 at order 1, which has none, so that such data never pass for a success.
constexpr Index none_converged(Index n) { return max(n - 1, 1); }

/// The code of a tridiagonal solver that failed on rows 1 to N, as xSYEVD and xHEEVD report it.
constexpr Index failed_on_all_rows(char jobz, Index n) {
  return lsame(jobz, 'V') ? 2 * n + 1 : none_converged(n);
}

/// Runs `call(lwork, x, y)` with arrays x and y of `count` and `second_count` elements in place of the data:
/// zeros, but for the first `copied` elements of y, which are those at `source`. Without memory for them it
/// runs `call(work_query, nullptr, nullptr)`.
template <Scalar T>
void run_in_place_of_data(Index lwork, Index count, Index second_count, auto call, const T* source = nullptr,
                          Index copied = 0) {
  Workspace<T> zeros, second_zeros;
  if (zeros.reserve(max(count, 1)) && second_zeros.reserve(max(second_count, 1))) {
    std::fill_n(zeros.data(), max(count, 1), T(0));
    std::fill_n(second_zeros.data(), max(second_count, 1), T(0));
    if (source) std::copy_n(source, copied, second_zeros.data());
    call(lwork, zeros.data(), second_zeros.data());
  } else {
    call(work_query, nullptr, nullptr);
  }
}

/// Reports data that hold an Inf or a NaN as `failure`, unless another argument is illegal, which is then
/// reported as the driver reports it. `call(lwork, x, y)` runs the driver with that LWORK, and with the
/// arrays x and y of `count` and `second_count` elements in place of the data, or with the caller's own where
/// they are null. It runs on zeros, with the caller's LWORK, and so checks every argument as the driver
/// would; without memory for the zeros, the driver's query checks all but the workspace's lengths (a driver
/// that has no query is then not called, and checks nothing).
template <Scalar T>
void refuse_non_finite(Index& info, Index failure, Index lwork, Index count, Index second_count, auto call) {
  run_in_place_of_data<T>(lwork, count, second_count, call);
  if (info >= 0) info = failure;
}

/// Whether a driver that looks at its data before it works on them may look now: only once the checks that it
/// makes before it reads anything have passed. Those of its arguments its query makes, `query()`, which
/// reports what it finds and sets `info`, as it does to 0 where the driver is not to look. Of the workspace
/// lengths, where one is a query the driver does not look; where the first is below the order that makes the
/// work, which is below the least that each such driver takes, it is left to the driver to refuse.
template <class Query>
bool may_look(Index& info, std::initializer_list<Index> lengths, Index order, Query query) {
  info = 0;
  if (std::ranges::find(lengths, work_query) != lengths.end() || *lengths.begin() < max(order, 1))
    return false;
  query();
  return info == 0;
}

/// Runs a driver as may_look has it: `call(lengths[0], nullptr, nullptr)` runs it on the caller's arrays,
/// and `call(work_query, nullptr, nullptr)` is its query. Where it may look, `refused()` looks, and reports
/// data that hold an Inf or a NaN in place of the run.
template <class Call, class Refused>
void after_checks(Index& info, std::initializer_list<Index> lengths, Index order, Call call,
                  Refused refused) {
  const bool look = may_look(info, lengths, order, [&] { call(work_query, nullptr, nullptr); });
  if (info != 0 || (look && refused())) return;
  call(*lengths.begin(), nullptr, nullptr);
}

/// The same, where `refuse()` reports the data that `holds()` finds to hold an Inf or a NaN.
template <class Call, class Holds, class Refuse>
void after_checks(Index& info, std::initializer_list<Index> lengths, Index order, Call call, Holds holds,
                  Refuse refuse) {
  after_checks(info, lengths, order, call, [&] {
    if (!holds()) return false;
    refuse();
    return true;
  });
}

/// The order of the least leading minor of a symmetric or Hermitian matrix of order n that holds an Inf or
/// a NaN, 0 if none does. `at(i, j)` is its element (i, j) in the triangle that it is stored by, upper
/// (i <= j) or lower (i >= j), which has `width` diagonals beside the main one.
template <class At>
Index least_non_finite_minor(bool upper, Index n, Index width, At at) {
  for (Index k = 0; k < n; ++k)
    for (Index l = max(0, k - width); l <= k; ++l)
      if (reads_non_finite(upper ? at(l, k) : at(k, l), l == k)) return k + 1;
  return 0;
}

/// The order of the least leading minor of the dense symmetric or Hermitian matrix of order n at `a`, stored
/// by its triangle `uplo`, that holds an Inf or a NaN; 0 if none does, or if no legal call has these sizes
/// or this `uplo`, and then nothing is read.
template <Scalar T>
Index non_finite_minor(char uplo, Index n, const T* a, Index lda) {
  const bool upper = lsame(uplo, 'U');
  if (!(upper || lsame(uplo, 'L')) || !holds_non_finite(uplo, n, n, a, lda)) return 0;
  return least_non_finite_minor(upper, n, n - 1, [&](Index i, Index j) { return a[i + j * lda]; });
}

/// Whether the symmetric or Hermitian matrix of order n packed by its triangle `uplo` at `ap` holds an Inf or
/// a NaN.
template <Scalar T>
bool packed_holds_non_finite(char uplo, Index n, const T* ap) {
  const bool upper = lsame(uplo, 'U');
  for (Index j = 0, at = 0; j < n; ++j)
    for (Index i = upper ? 0 : j; i < (upper ? j + 1 : n); ++i, ++at)
      if (reads_non_finite(ap[at], i == j)) return true;
  return false;
}

/// The same of a matrix of order n packed by its triangle `uplo` at `ap`.
template <Scalar T>
Index packed_non_finite_minor(char uplo, Index n, const T* ap) {
  const bool upper = lsame(uplo, 'U');
  if (!(upper || lsame(uplo, 'L')) || !packed_holds_non_finite(uplo, n, ap)) return 0;
  return least_non_finite_minor(upper, n, n - 1, [&](Index i, Index j) {
    return upper ? ap[i + j * (j + 1) / 2] : ap[i + j * (2 * n - j - 1) / 2];
  });
}

/// The same of a band of order n with kd diagonals on the side `uplo` of its diagonal, stored at `ab` as
/// the band drivers take it.
template <Scalar T>
Index band_non_finite_minor(char uplo, Index n, Index kd, const T* ab, Index ldab) {
  const bool upper = lsame(uplo, 'U');
  if (!band_holds_non_finite(uplo, n, kd, ab, ldab)) return 0;
  return least_non_finite_minor(
      upper, n, kd, [&](Index i, Index j) { return ab[(upper ? kd + i - j : i - j) + j * ldab]; });
}

/// Reports a symmetric- or Hermitian-definite pencil (A, B) of order n that holds an Inf or a NaN, unless
/// another argument is illegal, and returns whether it did; `b_minor` is what the *_non_finite_minor above
/// give for B, and `a_holds` says whether A holds one. The drivers factor B before they look at A, and so
/// does this: a B whose least leading minor that holds an Inf or a NaN has order k gives N + k, the code of
/// a B whose leading minor of order k is not positive definite. Where only A holds one, `call(lwork, x, y)`
/// runs on zeros in place of A (`count` elements) and on a copy of the `copied` elements of B that it may
/// read (of `second_count`), so a B that is not positive definite is reported as the driver reports it, and
/// one that is gives `a_failure`. Otherwise as refuse_non_finite.
template <Scalar T>
bool refuse_definite(Index& info, Index n, Index b_minor, bool a_holds, Index a_failure, Index lwork,
                     Index count, const T* b, Index copied, Index second_count, auto call) {
  if (b_minor == 0 && !a_holds) return false;
  run_in_place_of_data<T>(lwork, count, second_count, call, b_minor == 0 ? b : nullptr, copied);
  if (info >= 0) info = b_minor > 0 ? n + b_minor : info > 0 ? info : a_failure;
  return true;
}

/// The refusal of a driver that counts in M the eigenvalues that it found or selected: none.
template <Scalar T>
void refuse_counted(Index& info, Index& m, Index failure, Index lwork, Index count, Index second_count,
                    auto call) {
  refuse_non_finite<T>(info, failure, lwork, count, second_count, call);
  m = 0;
}

}  // namespace vorn::lapack
