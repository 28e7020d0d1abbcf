// SSYTRD, DSYTRD and CHETRD: the workspace, and the blocked algorithm for when there is none to be had.
#include "lapack/reduce/sytrd.h"

#include "blas/blas.h"
#include "f77/symmetric_eigen.h"
#include "frame/errors.h"
#include "frame/threads.h"
#include "lapack/reduce/entries.h"
#include "lapack/work.h"

namespace vorn::lapack {
namespace reduce {
namespace {

template <Scalar T>
constexpr std::string_view stem = is_complex<T> ? "HETRD" : "SYTRD";

/// Reduces the columns `panel` of A, its first in the lower triangle and its last in the upper, and updates
/// the `rest`. W has a column for each of them.
template <Scalar T>
void reduce_panel(Uplo uplo, Matrix<T> a, Tridiagonal<T> t, Range panel, Range rest, Matrix<T> w) {
  f77::latrd(letter(uplo), a.rows(), panel.size(), a.data(), a.ld(), t.e, t.tau, w.data(), w.ld());
  blas::her2k(uplo, T{-1}, a(rest, panel), w(rest, all), 1, a(rest, rest));
  for (Index j = panel.first; j < panel.end; ++j) {
    const Index head = uplo == Uplo::upper ? j - 1 : j + 1;
    a(head, j) = t.e[min(head, j)];
    t.d[j] = real(a(j, j));
  }
}

/// The reference's algorithm, with panels as wide as `work` allows, up to `widest`.
template <Scalar T>
void sytrd_serial(Index widest, Uplo uplo, Matrix<T> a, Tridiagonal<T> t, std::span<T> work) {
  const Index n = a.rows(), nb = serial_block_size(stem<T>, widest, n, n, work, 1);
  const Index unblocked = nb == 0 ? n : max(widest, crossover<T>(stem<T>));
  while (a.rows() > unblocked) {
    const Index order = a.rows();
    const auto [panel, rest] = uplo == Uplo::upper ? *blocks_backward(order, nb) : *blocks(order, nb);
    reduce_panel(uplo, a, t, panel, rest, {work.data(), n, nb});
    a = a(rest, rest);
    t = t.from(rest.first);
  }
  Index info;
  f77::hetd2(letter(uplo), a.rows(), a.data(), a.ld(), t.d, t.e, t.tau, info);
}

}  // namespace

template <Scalar T>
void sytrd(const SytrdPlan& plan, Uplo uplo, Matrix<T> a, Tridiagonal<T> t, std::span<T> work) {
  const Index n = a.rows(), vectors = sytrd_threads<T>(n) + 1, padded = round_up(n, 4);
  if (plan.parallel) {
    if (Index room = std::ssize(work) / vectors; room >= n)
      return sytrd8s(plan, uplo, a, t, {work.data(), n, vectors, room >= padded ? padded : n});
    if (Workspace<T> own(padded * vectors); own)
      return sytrd8s(plan, uplo, a, t, {own.data(), n, vectors, padded});
  }
  sytrd_serial(plan.nb, uplo, a, t, work);
}

VORN_INSTANTIATE_SYTRD(sytrd);

}  // namespace reduce

template <Scalar T>
void entry::sytrd(char uplo_letter, Index n, T* a, Index lda, RealOf<T>* d, RealOf<T>* e, T* tau, T* work,
                  Index lwork, Index& info) {
  const Uplo uplo = option<Uplo>(uplo_letter);
  const bool query = lwork == work_query;
  if (Index bad =
          first_illegal({{1, !legal(uplo)}, {2, n < 0}, {4, lda < max(1, n)}, {9, too_short(lwork, 1)}}))
    return report<T>(reduce::stem<T>, bad, info);
  info = 0;
  const SytrdPlan plan = sytrd_plan<T>(ompaaz(), n);
  if (!query && n == 1) d[0] = real(a[0]);
  if (!query && n > 1) reduce::sytrd<T>(plan, uplo, {a, n, n, lda}, {d, e, tau}, std::span(work, lwork));
  work[0] = length_answer<T>(n >= plan.nb ? wrapping_product(n, plan.nb) : 1);
}

VORN_INSTANTIATE_SYTRD(entry::sytrd);

}  // namespace vorn::lapack
