// The LU factorisation of a dense matrix: right-looking, with a look-ahead of one panel.
#include <span>

#include "blas/blas.h"
#include "f77/general.h"
#include "frame/isa.h"
#include "lapack/factor/factor.h"
#include "lapack/factor/kernels.h"

namespace vorn::lapack {
namespace {

/// Applies a factored panel to columns on its right.
template <Scalar T>
void getrf_update(Matrix<T> a, const Index* ipiv, Range panel, Range cols) {
  if (panel.empty() || cols.empty()) return;
  const Range below{panel.end, a.rows()};
  laswpf(a(all, cols), ipiv, panel);
  blas::trsm(Side::left, Uplo::lower, Diag::unit, T(1), a(panel, panel), a(panel, cols));
  blas::gemm(T(-1), a(below, panel), a(panel, cols), T(1), a(below, cols));
}

/// Factors the columns `panel` from the diagonal down as the unblocked reference routine does. Our kernel
/// makes the same operations in the same order for real elements; the reference's is called for complex ones.
template <Scalar T>
Index factor_unblocked(Matrix<T> a, Index* ipiv, Range panel) {
  if constexpr (Real<T>) {
    return with_unfused_isa([&]<class Isa>(Isa) { return getf2<T, Isa>(a, panel, ipiv); });
  } else {
    const Index top = panel.first;
    Index info = 0;
    f77::getf2(a.rows() - top, panel.size(), &a(top, top), a.ld(), ipiv + top, info);
    for (Index j = top; j < panel.end; ++j) ipiv[j] += top;
    return info == 0 ? 0 : top + info;
  }
}

/// Factors a panel in blocks of the first of `widths`, and those in blocks of the next. The interchanges
/// reach no other column.
template <Scalar T>
Index getrf_panel(Matrix<T> a, Index* ipiv, Range panel, std::span<const Index> widths) {
  // A level whose blocks are as wide as the panel has one block, and nothing to update or interchange.
  while (!widths.empty() && panel.size() <= widths.front()) widths = widths.subspan(1);
  if (widths.empty()) return factor_unblocked(a, ipiv, panel);
  Index info = 0;
  for (auto [block, rest] : blocks(panel, widths.front())) {
    info = first_failure(info, getrf_panel(a, ipiv, block, widths.subspan(1)));
    laswpf(a(all, {panel.first, block.first}), ipiv, block);
    getrf_update(a, ipiv, block, rest);
  }
  return info;
}

/// Calls `step(plan, previous, panel)` until no column is left. In a wide matrix the last panel is empty.
template <Scalar T>
void for_each_step(Matrix<T> a, Index threads, const auto& step) {
  const Index n = a.cols(), k = min(a.rows(), n), processor_class = processor().processor_class;
  Range panel;
  do {
    const Range previous = panel;
    const Index j = previous.end;
    const GetrfPlan plan = getrf_plan<T>(threads, processor_class, j == 0, n - j, k - j);
    panel = {j, j + plan.nb};
    step(plan, previous, panel);
  } while (!panel.empty() && panel.end < n);
}

template <Scalar T>
Index getrf_threads(Index m, Index n) {
  constexpr Index double_grain = 100;
  Index threads = team_for<T>(double(m) * double(n) * double(min(m, n)) / 3);
  return std::same_as<T, double> && threads > 1 ? threads_for_work(max(m, n), double_grain) : threads;
}

}  // namespace

template <Scalar T>
Index getrf(Matrix<T> a, Index* ipiv, LuProgressHook hook) {
  if (a.empty()) return 0;
  const Index m = a.rows(), n = a.cols(), k = min(m, n), threads = getrf_threads<T>(m, n);
  // All the columns in one panel on one thread: its step has no update before it and no interchanges after.
  if (threads == 1) {
    const GetrfPlan plan = getrf_plan<T>(1, processor().processor_class, true, n, k);
    if (plan.nb == n) {
      const Index info = getrf_panel(a, ipiv, {0, n}, plan.blocks);
      hook({0, 1, k - n, percent_factored(m, n, n)});
      return info;
    }
  }
  Index info = 0;
  parallel(threads, [&](Team team) {
    for_each_step(a, team.size(), [&](const GetrfPlan& plan, Range previous, Range panel) {
      const LookAhead shares{{panel.first, n}, plan.threads, plan.nb, plan.allowance};
      getrf_update(a, ipiv, previous, shares.share(team.rank()));
      if (team.leads()) info = first_failure(info, getrf_panel(a, ipiv, panel, plan.blocks));
      team.barrier();
      hook({team.rank(), team.size(), k - shares.columns.size(), percent_factored(m, n, panel.end)});
    });

    // Each panel has still to receive the interchanges of all the later ones.
    Index turn = 0;
    for_each_step(a, team.size(), [&](const GetrfPlan&, Range, Range panel) {
      if (turn++ % team.size() == team.rank()) laswpf(a(all, panel), ipiv, {panel.end, k});
    });
  });
  return info;
}

VORN_INSTANTIATE(getrf);

}  // namespace vorn::lapack
