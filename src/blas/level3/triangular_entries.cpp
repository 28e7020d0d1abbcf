// The argument checks of the triangular routines, and the workspace answers of their W forms.
#include "blas/blas.h"
#include "blas/level3/entries.h"
#include "blas/level3/triangular.h"
#include "frame/errors.h"
#include "frame/threads.h"
#include "frame/workspace.h"

namespace vorn::blas::entry {
namespace {

using level3::Limits;
using level3::Triangular;

// Nothing is checked yet, as `accepted` needs the operands built first. A's order comes from B:
// its rows on the left, its columns on the right, so side 'R' with m = 5 and n = 3 gives order 3.
// An unknown side also takes the columns, but is itself reported.
template <Scalar T>
Triangular<T> operands(char side, char uplo, char transa, char diag, const T* a, Index lda, Matrix<T> b) {
  Index order = option<Side>(side) == Side::left ? b.rows() : b.cols();
  return {option<Side>(side), option<Uplo>(uplo), option<Diag>(diag),
          operand(option<Op>(transa), a, order, order, lda), b};
}

/// Whether the arguments are legal; if not, it reports the first that is not.
template <Scalar T>
bool accepted(std::string_view name, const Triangular<T>& p, Index lwork = 0) {
  // The numbers are positions in the routine's argument list, whose scalars and pointers (7, 8, 10
  // and 12) go unchecked. The forms without WORK leave `lwork` at 0, which passes the last test.
  Index bad = first_illegal({{1, !legal(p.side)},
                             {2, !legal(p.uplo)},
                             {3, !legal(p.a.op)},
                             {4, !legal(p.diag)},
                             {5, p.b.rows() < 0},
                             {6, p.b.cols() < 0},
                             {9, p.a.stored.ld() < max(1, p.order())},
                             {11, p.b.ld() < max(1, p.b.rows())},
                             {13, lwork < work_query}});
  if (bad != 0) report<T>(name, bad);
  return bad == 0;
}

/// The largest WORK that a product of any level asks for, and never less than the base routine's fixed
/// figure.
template <Scalar T>
Index work_for_levels(Limits limits, const Triangular<T>& p) {
  constexpr Index base_work = 100000;
  if (level3::reaches_base(limits, p.order())) return base_work;
  level3::Level level = level3::cutting_level(limits, p.order(), p.uplo);
  Index need = 0;
  // Nothing is computed here. The products run one after another in the same WORK, so the need is
  // their maximum, not their sum, and the direction of the sweep does not matter.
  level.cut.sweep(true, [&](Range block) {
    need = max(need, workspace_on_one_thread(p.coupling(block, 1, 1)));
    need = max(need, work_for_levels(level.below, p.diagonal(block)));
  });
  return need;
}

// Runs the operation unless this is a query, then answers in `work[0]`. The answer is written
// last, since the operation may use WORK as scratch, and it is written even when `lwork` is 0, so
// WORK must hold at least one element.
template <Scalar T>
void with_work(auto& operation, Limits limits, T alpha, Triangular<T> p, T* work, Index lwork) {
  p.work = std::span(work, max(lwork, 0));
  Index shares = ompaaz();
  if (lwork != work_query) operation(shares, alpha, p);
  Index answer = 1;
  if (!p.b.empty() && alpha != T(0)) {
    // Only the share that starts at right-hand side 0 is given WORK, so the answer is measured on
    // that one, with the same count of shares as the operation had.
    answer = work_for_levels(limits, p.share(thread_partition(shares, 0, {0, p.count()})));
    // A caller who brings no WORK is told of a block with room to spare.
    constexpr Index unit = 16;
    // An answer of 100000 becomes 100032, and one of 100 becomes 96 + 32 = 128.
    if (lwork == 0) answer = round_down(answer, unit) + 2 * unit;
  }
  work[0] = length_answer<T>(answer);
}

}  // namespace

template <Scalar T>
void trmm(char side, char uplo, char transa, char diag, Index m, Index n, T alpha, const T* a, Index lda,
          T* b, Index ldb) {
  auto p = operands<T>(side, uplo, transa, diag, a, lda, {b, m, n, ldb});
  if (accepted("TRMM", p)) level3::triangular_multiply(alpha, p);
}

template <Scalar T>
void trsm(char side, char uplo, char transa, char diag, Index m, Index n, T alpha, const T* a, Index lda,
          T* b, Index ldb) {
  auto p = operands<T>(side, uplo, transa, diag, a, lda, {b, m, n, ldb});
  if (accepted("TRSM", p)) level3::triangular_solve(alpha, p);
}

// If an argument is illegal, `work[0]` is left as it was.
template <Scalar T>
void trmmw(char side, char uplo, char transa, char diag, Index m, Index n, T alpha, const T* a, Index lda,
           T* b, Index ldb, T* work, Index lwork) {
  auto p = operands<T>(side, uplo, transa, diag, a, lda, {b, m, n, ldb});
  if (accepted("TRMMW", p, lwork))
    with_work(level3::multiply_in_shares<T>, level3::trmm_limits, alpha, p, work, lwork);
}

template <Scalar T>
void trsmw(char side, char uplo, char transa, char diag, Index m, Index n, T alpha, const T* a, Index lda,
           T* b, Index ldb, T* work, Index lwork) {
  auto p = operands<T>(side, uplo, transa, diag, a, lda, {b, m, n, ldb});
  if (accepted("TRSMW", p, lwork))
    with_work(level3::solve_in_shares<T>, level3::trsm_limits, alpha, p, work, lwork);
}

VORN_INSTANTIATE(trmm);
VORN_INSTANTIATE(trsm);
VORN_INSTANTIATE_REAL(trmmw);
VORN_INSTANTIATE_REAL(trsmw);
VORN_INSTANTIATE_FOR(trmmw, Complex64);
VORN_INSTANTIATE_FOR(trsmw, Complex64);

}  // namespace vorn::blas::entry
