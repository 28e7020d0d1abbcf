// The right-hand sides of a solve with dense factors: how threads share them, and their triangular solves.
#pragma once

#include "blas/blas.h"
#include "blas/level2/kernels.h"
#include "lapack/direction.h"
#include "lapack/factor/plans.h"

namespace vorn::lapack {

/// B = op(A)⁻¹·B in tiles of rows, which are laid from the top whichever way the solve runs.
template <Scalar T>
void trsm_tiled(Uplo uplo, Diag diag, Operand<T> a, Matrix<T> b, Index height, bool eager) {
  const Index n = b.rows();
  const bool downward = (uplo == Uplo::lower) != a.is_transposed();
  auto take_out = [&](Range solved, Range from) {
    if (!solved.empty() && !from.empty())
      blas::gemm(T(-1), a(from, solved), b(solved, all), T(1), b(from, all));
  };
  for_each_block({0, n}, height, downward ? Direction::forward : Direction::backward, [&](Range tile) {
    const Range above{0, tile.first}, below{tile.end, n};
    if (!eager) take_out(downward ? above : below, tile);
    blas::trsm(Side::left, uplo, diag, T(1), a(tile, tile), b(tile, all));
    if (eager) take_out(tile, downward ? below : above);
  });
}

/// x = op(A)⁻¹·x for a contiguous x: in real precisions the library's xTRSV's kernel call, without the
/// entry's way to it.
template <Scalar T>
void solve_vector(Uplo uplo, Diag diag, const Operand<T>& a, Vector<T> x) {
  if constexpr (!is_complex<T>) {
    if (x.size() > 1 && x.contiguous())
      return with_unfused_isa(
          [&]<class Isa>(Isa) { blas::trsv_kernel<T, Isa>(uplo, a.is_transposed(), diag, a.stored, x); });
  }
  blas::trsv(uplo, diag, a, x);
}

/// All the right-hand sides of a solve, or one thread's share of them.
template <Scalar T>
struct Sides {
  Matrix<T> b;
  const SolvePlan& plan;
  Index threads = plan.threads;  ///< among which these columns may still be shared
  bool lone = b.cols() == 1;     ///< the whole solve has one column

  void for_each_share(const auto& body) const {
    if (threads == 1) return body(*this);
    parallel_shares(threads, b.cols(), [&](Range cols) { body(Sides{b(all, cols), plan, 1, lone}); });
  }

  /// Runs `steps` on each thread's share or on all columns at once, as the plan has it.
  void run(const auto& steps) const { plan.by_shares ? for_each_share(steps) : steps(*this); }

  void solve(Uplo uplo, Diag diag, const Operand<T>& a) const {
    if (lone) return solve_vector(uplo, diag, a, b.col(0));
    if (plan.tiled && b.rows() > plan.tile) return trsm_tiled(uplo, diag, a, b, plan.tile, plan.eager);
    blas::trsm(Side::left, uplo, diag, T(1), a, b);
  }
};

}  // namespace vorn::lapack
