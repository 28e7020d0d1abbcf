// The solves with the factors of a dense matrix.
#include "blas/blas.h"
#include "lapack/factor/factor.h"
#include "lapack/solve/solve.h"

namespace vorn::lapack {
namespace {

/// B = op(A)⁻¹·B in tiles of rows, which are laid from the top whichever way the solve runs.
template <Scalar T>
void trsm_tiled(Uplo uplo, Diag diag, Operand<T> a, Matrix<T> b, Index height, bool eager) {
  if (b.rows() <= height) return blas::trsm(Side::left, uplo, diag, T(1), a, b);
  const Index n = b.rows(), count = ceil_div(n, height);
  const bool downward = (uplo == Uplo::lower) != a.is_transposed();
  auto take_out = [&](Range solved, Range from) {
    if (!solved.empty() && !from.empty())
      blas::gemm(T(-1), a(from, solved), b(solved, all), T(1), b(from, all));
  };
  for (Index turn = 0; turn < count; ++turn) {
    const Index first = height * (downward ? turn : count - 1 - turn);
    const Range tile{first, min(first + height, n)}, above{0, first}, below{tile.end, n};
    if (!eager) take_out(downward ? above : below, tile);
    blas::trsm(Side::left, uplo, diag, T(1), a(tile, tile), b(tile, all));
    if (eager) take_out(tile, downward ? below : above);
  }
}

/// The right-hand sides of a solve, or one thread's share of them.
template <Scalar T>
struct Sides {
  Matrix<T> b;
  const SolvePlan& plan;
  bool lone = b.cols() == 1;  ///< the whole solve has one column

  void for_each_share(const auto& body) const {
    parallel_shares(plan.threads, b.cols(), [&](Range cols) { body(Sides{b(all, cols), plan, lone}); });
  }

  void solve(Uplo uplo, Diag diag, Operand<T> a) const {
    if (lone) return blas::trsv(uplo, diag, a, b.col(0));
    if (plan.tiled) return trsm_tiled(uplo, diag, a, b, plan.tile, plan.eager);
    blas::trsm(Side::left, uplo, diag, T(1), a, b);
  }
};

}  // namespace

template <Scalar T>
void getrs(Op op, InMatrix<T> lu, const Index* ipiv, Matrix<T> b, const SolvePlan& plan) {
  if (b.empty()) return;
  const Range steps{0, b.rows()};
  auto permute = [&](Sides<T> x) {
    op == Op::none ? laswpf(x.b, ipiv, steps, plan.swap_mode) : laswpb(x.b, ipiv, steps, plan.swap_mode);
  };
  // `permute_all` stands apart because a plan may share the interchanges and not the solves.
  auto solve = [&](Sides<T> x, const auto& permute_all) {
    if (op == Op::none) {
      permute_all(x);
      x.solve(Uplo::lower, Diag::unit, lu);
      x.solve(Uplo::upper, Diag::non_unit, lu);
    } else {
      x.solve(Uplo::upper, Diag::non_unit, {lu, op});
      x.solve(Uplo::lower, Diag::unit, {lu, op});
      permute_all(x);
    }
  };
  const Sides<T> whole{b, plan};
  if (plan.by_shares) return whole.for_each_share([&](Sides<T> share) { solve(share, permute); });
  solve(whole, [&](Sides<T> x) { x.for_each_share(permute); });
}

template <Scalar T>
void potrs(Uplo uplo, InMatrix<T> factor, Matrix<T> b, const SolvePlan& plan) {
  if (b.empty()) return;
  auto solve = [&](Sides<T> x) {
    for (Op op : cholesky_solves(uplo)) x.solve(uplo, Diag::non_unit, {factor, op});
  };
  const Sides<T> whole{b, plan};
  plan.by_shares ? whole.for_each_share(solve) : solve(whole);
}

VORN_INSTANTIATE(getrs);
VORN_INSTANTIATE(potrs);

}  // namespace vorn::lapack
