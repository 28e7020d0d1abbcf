// xGEBRD: the choice of path, the workspace, and the walk over the panels.
#include "lapack/reduce/gebrd.h"

#include "blas/blas.h"
#include "f77/singular.h"
#include "frame/errors.h"
#include "frame/threads.h"
#include "lapack/reduce/entries.h"
#include "lapack/work.h"

namespace vorn::lapack {
namespace reduce {
namespace {

/// A -= V·Yᴴ + X·U in a block that lies beyond the panel.
template <Scalar T>
void update(const Panel<T>& p, Range rows, Range cols) {
  const Range steps{0, p.nb()};
  blas::gemm(T{-1}, p.a(rows, steps), adjoint(p.y(cols, all)), T{1}, p.a(rows, cols));
  blas::gemm(T{-1}, p.x(rows, all), p.a(steps, cols), T{1}, p.a(rows, cols));
}

/// The same, with each thread going through its own columns tile by tile.
template <Scalar T>
void gebrd8m(const GebrdPlan& plan, const Panel<T>& p, Range rows, Range cols) {
  parallel(ompaaz(), [&](Team team) {
    for (Block band : blocks(team.share(cols), plan.tile_cols))
      for (Block tile : blocks(rows, plan.tile_rows)) update(p, tile.head, band.head);
  });
}

/// Puts the elements of B where the heads of the panel's reflectors stood.
template <Scalar T>
void store_diagonals(const Panel<T>& p) {
  const bool upper = p.a.rows() >= p.a.cols();
  for (Index j = 0; j < p.nb(); ++j) {
    p.a(j, j) = p.b.d[j];
    (upper ? p.a(j, j + 1) : p.a(j + 1, j)) = p.b.e[j];
  }
}

template <Scalar T>
Matrix<T> trailing(Matrix<T> a, Index done) {
  return a({done, a.rows()}, {done, a.cols()});
}

/// Takes panels until at least `steps` steps are done, and returns how many are. `factors` holds X and Y.
template <Scalar T>
Index reduce_panels(const GebrdPlan& plan, Matrix<T> a, Bidiagonal<T> b, Index steps, T* factors,
                    const auto& reduce_panel) {
  const Index nb = plan.nb;
  const Matrix<T> x(factors, a.rows(), nb), y(factors + a.rows() * nb, a.cols(), nb);
  Index done = 0;
  for (; done < steps; done += nb) {
    const Index m = a.rows() - done, n = a.cols() - done;
    const Panel<T> panel{trailing(a, done), x({0, m}, all), y({0, n}, all), b.from(done)};
    reduce_panel(panel);
    plan.tiled_update ? gebrd8m(plan, panel, {nb, m}, {nb, n}) : update(panel, {nb, m}, {nb, n});
    store_diagonals(panel);
  }
  return done;
}

/// The same on the best path for which there is memory; if there is none, no step is done.
template <Scalar T>
Index reduce_blocked(const GebrdPlan& plan, Matrix<T> a, Bidiagonal<T> b, Index steps, std::span<T> work) {
  constexpr Index partial_unit = 128;
  const Index threads = ompaaz(), ld = round_up(a.rows() + 1, partial_unit);
  const Index factors_size = (a.rows() + a.cols()) * plan.nb, scratch_size = threads * ld + a.cols();

  auto in_parallel = [&](T* factors, T* scratch) {
    return reduce_panels(plan, a, b, steps, factors, [&](const Panel<T>& p) {
      gebrd8x(p, {scratch, p.a.rows(), threads, ld}, scratch + threads * ld);
    });
  };
  const bool factors_fit = std::ssize(work) >= factors_size;
  if (plan.parallel) {
    if (std::ssize(work) >= factors_size + scratch_size) return in_parallel(work.data(), &work[factors_size]);
    if (Workspace<T> own(scratch_size + (factors_fit ? 0 : factors_size)); own)
      return in_parallel(factors_fit ? work.data() : &own[scratch_size], own.data());
  }
  if (!factors_fit) return 0;
  return reduce_panels(plan, a, b, steps, work.data(), [](const Panel<T>& p) {
    f77::labrd(p.a.rows(), p.a.cols(), p.nb(), p.a.data(), p.a.ld(), p.b.d, p.b.e, p.b.tauq, p.b.taup,
               p.x.data(), p.x.ld(), p.y.data(), p.y.ld());
  });
}

}  // namespace

template <Scalar T>
Index gebrd(const GebrdPlan& plan, Matrix<T> a, Bidiagonal<T> b, std::span<T> work) {
  const Index m = a.rows(), n = a.cols();
  const Index blocked_steps = min(m, n) - max(plan.nb, crossover<T>("GEBRD"));
  const Index done = blocked_steps > 0 ? reduce_blocked(plan, a, b, blocked_steps, work) : 0;

  const Matrix<T> rest = trailing(a, done);
  const auto [d, e, tauq, taup] = b.from(done);
  Index info;
  f77::gebd2(rest.rows(), rest.cols(), rest.data(), rest.ld(), d, e, tauq, taup, work.data(), info);
  return blocked_steps > 0 ? (m + n) * plan.nb : max(m, n);
}

VORN_INSTANTIATE(gebrd);
static_assert(max(gebrd_plan<double>(1).nb, gebrd_plan<Complex64>(1).nb) <= widest_panel);

}  // namespace reduce

template <Scalar T>
void entry::gebrd(Index m, Index n, T* a, Index lda, RealOf<T>* d, RealOf<T>* e, T* tauq, T* taup, T* work,
                  Index lwork, Index& info) {
  const GebrdPlan plan = gebrd_plan<T>(ompaaz());
  const bool empty = min(m, n) == 0;
  work[0] = length_answer<T>(empty ? 1 : wrapping_product(wrapping_sum(m, n), plan.nb));
  if (Index bad = first_illegal(
          {{1, m < 0}, {2, n < 0}, {4, lda < max(1, m)}, {10, too_short(lwork, empty ? 1 : max(m, n))}}))
    return report<T>("GEBRD", bad, info);
  info = 0;
  if (lwork == work_query || empty) return;
  work[0] =
      length_answer<T>(reduce::gebrd<T>(plan, {a, m, n, lda}, {d, e, tauq, taup}, std::span(work, lwork)));
}

VORN_INSTANTIATE(entry::gebrd);

}  // namespace vorn::lapack
