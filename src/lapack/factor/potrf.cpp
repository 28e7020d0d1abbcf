// The Cholesky factorisation.
#include <array>

#include "blas/blas.h"
#include "frame/workspace.h"
#include "lapack/factor/factor.h"
#include "lapack/transpose.h"

namespace vorn::lapack {
namespace {

/// Factors a diagonal block that is up to date with the unblocked routine, whose result is the one callers
/// compare with. INFO counts in the whole matrix.
template <Scalar T>
Index factor_diagonal(Uplo uplo, Matrix<T> a, Range block) {
  const Index info = potf2(uplo, a(block, block));
  return info == 0 ? 0 : block.first + info;
}

/// Completes the columns `cols` of the block row of U whose diagonal block is factored.
template <Scalar T>
void complete_rows(Matrix<T> a, Range block, Range cols) {
  // Beside the first block row nothing lies above: a product of no terms by beta one would leave the rows.
  if (const Range above{0, block.first}; !above.empty())
    blas::gemm(T(-1), adjoint(a(above, block)), a(above, cols), T(1), a(block, cols));
  blas::trsm(Side::left, Uplo::upper, Diag::non_unit, T(1), adjoint(a(block, block)), a(block, cols));
}

/// Divides the rows of L below a diagonal block by that block.
template <Scalar T>
void solve_below(Matrix<T> a, Range block) {
  const Range below{block.end, a.rows()};
  blas::trsm(Side::right, Uplo::lower, Diag::non_unit, T(1), adjoint(a(block, block)), a(below, block));
}

/// Left-looking: a block row or column is not touched before its turn.
template <Scalar T>
Index potrf_serial(Uplo uplo, Matrix<T> a, Index nb) {
  if (nb < 2) return factor_diagonal(uplo, a, {0, a.rows()});
  for (auto [block, rest] : blocks(a.rows(), nb)) {
    const Range done{0, block.first};
    const Operand<T> beside = uplo == Uplo::upper ? adjoint(a(done, block)) : a(block, done);
    blas::herk(uplo, -1, beside, 1, a(block, block));
    if (Index info = factor_diagonal(uplo, a, block)) return info;
    if (uplo == Uplo::upper) {
      complete_rows(a, block, rest);
    } else {
      blas::gemm(T(-1), a(rest, done), adjoint(a(block, done)), T(1), a(rest, block));
      solve_below(a, block);
    }
  }
  return 0;
}

/// L on one thread, right-looking. A panel updates the rest in strips, of which the first is half as wide.
/// The products below the strips all read rows of the panel, and go a few at a time, packing those rows once.
template <Scalar T>
Index potrf_lower(Matrix<T> a, PotrfPlanner planner) {
  const Index n = a.rows();
  std::array<blas::RowsProduct<T>, 4> below_strips;
  Index waiting = 0;
  for (Range panel; panel.end < n;) {
    const Index j = panel.end;
    const PotrfPlan plan = planner(Uplo::lower, n - j, 1);
    auto update_below = [&] {
      if (waiting == 0) return;
      blas::gemm_sharing_a<T>(T(-1), a(all, panel), T(1), std::span(below_strips.data(), waiting));
      waiting = 0;
    };
    for (Range strip{j, min(j + ceil_div(plan.nw, 2), n)}; !panel.empty() && !strip.empty();
         strip = {strip.end, min(strip.end + plan.nw, n)}) {
      const Range below{strip.end, n};
      blas::herk(Uplo::lower, -1, a(strip, panel), 1, a(strip, strip));
      below_strips[waiting++] = {below, adjoint(a(strip, panel)), a(below, strip)};
      if (waiting == std::ssize(below_strips)) update_below();
    }
    update_below();
    panel = {j, min(j + plan.nb, n)};
    if (Index info = factor_diagonal(Uplo::lower, a, panel)) return info;
    if (panel.end < n) solve_below(a, panel);
  }
  return 0;
}

/// Takes the finished rows of U out of a diagonal block. Without `nowork`, one product overwrites the whole
/// block, and the part below the diagonal is put back from a copy.
template <Scalar T>
void update_diagonal(Matrix<T> a, Range block, bool nowork) {
  const Matrix<T> above = a({0, block.first}, block), d = a(block, block);
  if (above.empty()) return;
  const Index nb = block.size();
  Workspace<T> work;
  if (nowork || !work.reserve(nb * nb)) return blas::herk(Uplo::upper, -1, adjoint(above), 1, d);
  const Matrix<T> saved(work.data(), nb, nb);
  copy(d, saved);
  for (Index j = 0; j < nb; ++j) d(j, j) = real(d(j, j));
  blas::gemm(T(-1), adjoint(above), above, T(1), d);
  for (Index j = 0; j < nb; ++j) copy(saved({j + 1, nb}, {j, j + 1}), d({j + 1, nb}, {j, j + 1}));
}

/// U by a team, left-looking: while the threads complete one block row, the first also factors the next
/// diagonal block. The blocks never grow.
template <Scalar T>
void potrf_upper(Team team, Matrix<T> a, PotrfPlanner planner, std::atomic<Index>& info) {
  const Index n = a.rows();
  Index nb = planner(Uplo::upper, n, team.size()).nb;
  for (Range previous; previous.end < n;) {
    const Index j = previous.end;
    const PotrfPlan plan = planner(Uplo::upper, n - j, team.size());
    const LookAhead shares = potrf_partition(team.size(), {j, n}, nb, plan.allowance_in_eighths);
    nb = shares.nb;
    const Range block{j, j + nb};
    if (!previous.empty())
      for (Block chunk : blocks(shares.share(team.rank()), plan.nw)) complete_rows(a, previous, chunk.head);
    if (team.leads()) {
      update_diagonal(a, block, plan.nowork);
      info.store(factor_diagonal(Uplo::upper, a, block), std::memory_order_relaxed);
    }
    team.barrier();
    // The first thread may have failed in the next step already, and that step waits for all.
    if (Index failed = info.load(std::memory_order_relaxed); failed != 0 && failed <= block.end) return;
    previous = block;
  }
}

template <Scalar T>
Index potrf_threads(Index n) {
  constexpr Index double_grain = 300;
  Index threads = team_for<T>(double(n) * double(n) * double(n) / 6);
  return std::same_as<T, double> && threads > 1 ? threads_for_work(n, double_grain) : threads;
}

}  // namespace

template <Scalar T>
VORN_INLINE Index factor(Uplo uplo, Matrix<T> a, PotrfPlanner planner) {
  if (a.empty()) return 0;
  // Every plan factors a matrix of order one in its first diagonal block.
  if (a.rows() == 1) return potf2(uplo, a);
  const Index threads = potrf_threads<T>(a.rows());
  const PotrfPlan plan = planner(uplo, a.rows(), threads);
  if (plan.serial) return potrf_serial(uplo, a, plan.nb);
  // On one thread a matrix no larger than the first diagonal block is that block, which either triangle's
  // algorithm factors whole in its first step.
  if (threads == 1 && plan.nb >= a.rows()) return potf2(uplo, a);

  std::atomic<Index> info = 0;
  parallel(threads, [&](Team team) {
    if (uplo == Uplo::upper) return potrf_upper(team, a, planner, info);
    if (team.size() == 1) return info.store(potrf_lower(a, planner), std::memory_order_relaxed);
    tpose_blockpairs(team, a);
    team.barrier();
    potrf_upper(team, a, planner, info);
    tpose_blockpairs(team, a);
  });
  return info;
}

template <Scalar T>
Index potrf(Uplo uplo, Matrix<T> a, PotrfPlanner planner) {
  return factor(uplo, a, planner);
}

template <Scalar T>
Index potrf(Uplo uplo, Index n, T* a, Index lda) {
  return factor<T>(uplo, {a, n, n, lda}, potrf_plan<T>);
}

template Index potrf(Uplo, Matrix<float>, PotrfPlanner);
template Index potrf(Uplo, Matrix<double>, PotrfPlanner);
template Index potrf(Uplo, Matrix<Complex32>, PotrfPlanner);
template Index potrf(Uplo, Matrix<Complex64>, PotrfPlanner);
template Index potrf(Uplo, Index, float*, Index);
template Index potrf(Uplo, Index, double*, Index);
template Index potrf(Uplo, Index, Complex32*, Index);
template Index potrf(Uplo, Index, Complex64*, Index);

}  // namespace vorn::lapack
