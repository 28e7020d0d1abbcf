// The QR factorisation, xGEQRF.
#include "frame/errors.h"
#include "frame/threads.h"
#include "lapack/look_ahead.h"
#include "lapack/qr/driver.h"
#include "lapack/qr/entries.h"
#include "lapack/qr/panel.h"
#include "lapack/qr/qr.h"
#include "lapack/qr/reflectors.h"
#include "lapack/work.h"

namespace vorn::lapack {
namespace qr {
namespace {

/// The plan of the whole matrix is that of a step after the narrow first one. A matrix too narrow for a team
/// has the plan of one thread on any count, which is then not asked for.
template <Scalar T>
GeqrfPlan whole_plan(Index m, Index n) {
  return plan_for_team([&](Index threads) { return geqrf_plan<T>(threads, 2, n, min(m, n)); });
}

/// The buffers of the look-ahead factorisation.
template <Scalar T>
class Buffers {
 public:
  /// The threads update in the caller's `work` if it is long enough. Short of memory, they take fewer columns
  /// at once.
  bool reserve(const GeqrfPlan& plan, Matrix<T> a, std::span<T> work) {
    widest_ = min(plan.tdim, min(a.rows(), a.cols()));
    for (Index chunk : {plan.chunk, GeqrfPlan::chunk_small}) {
      Index squares = 3 * widest_ * widest_, updates = widest_ * min(a.cols(), chunk * plan.threads);
      bool in_work = updates <= std::ssize(work);
      if (!memory_.reserve(squares + (in_work ? 0 : updates))) continue;
      updates_ = in_work ? work.data() : memory_.data() + squares;
      chunk_ = chunk;
      return true;
    }
    return false;
  }

  /// Two alternate, so that one is written while the other is read.
  Matrix<T> t(Index step, Index nb) const { return square(step % 2, nb); }
  Matrix<T> r(Index nb) const { return square(2, nb); }

  Index chunk() const { return chunk_; }
  /// The work of thread `rank`, whose share starts `offset` columns into the remaining matrix.
  T* work(Index rank, Index offset) const { return updates_ + widest_ * min(offset, chunk_ * rank); }

 private:
  Matrix<T> square(Index number, Index nb) const {
    return {memory_.data() + number * widest_ * widest_, nb, nb};
  }

  Scratch<T> memory_;
  T* updates_ = nullptr;
  Index widest_ = 0, chunk_ = 0;
};

/// In each step all threads apply the last panel to their columns, and the leader goes on to factor the next.
/// A step without a panel ends it.
template <Scalar T>
void geqrf8g(const GeqrfMethod<T>& method, Index threads, Matrix<T> a, Vector<T> tau,
             const Buffers<T>& buffers, Team team) {
  Index m = a.rows(), n = a.cols();
  Range last;
  for (Index step = 1;; ++step) {
    Range columns{last.end, n};
    GeqrfPlan plan = geqrf_plan<T>(threads, step, columns.size(), tau.size() - last.end);
    LookAhead shares{columns, min(plan.threads, team.size()), plan.nb, plan.panel_allowance};
    Range share = shares.share(team.rank()), next{last.end, last.end + plan.nb};

    if (!last.empty()) {
      Range rows{last.first, m};
      BlockReflector<T> h{a(rows, last), buffers.t(step - 1, last.size())};
      for (auto [chunk, rest] : blocks(share, buffers.chunk()))
        apply_left(method.own_larfb, adjoint_op<T>, h, a(rows, chunk),
                   buffers.work(team.rank(), share.first - columns.first));
    }
    if (next.empty()) return;

    if (team.leads()) {
      Panel<T> panel{a(Range{next.first, m}, next), tau(next), buffers.t(step, plan.nb), buffers.r(plan.nb)};
      // No step reads the T of a panel that ends the matrix.
      factor_panel(method, plan, panel, buffers.work(0, 0), next.end < n);
    }
    team.barrier();
    last = next;
  }
}

template <Scalar T>
void geqrf_serial(Matrix<T> a, Vector<T> tau, std::span<T> work) {
  Index m = a.rows(), n = a.cols(), k = tau.size(), done = 0;
  Index nb = serial_block_size("GEQRF", GeqrfPlan::serial_nb, k, n, work);
  Index blocked = nb == 0 ? 0 : k - crossover<T>("GEQRF");
  while (done < blocked) {
    Range block{done, min(done + nb, k)};
    reference_geqr2(a(Range{done, m}, block), tau(block), work.data());
    reference_update(adjoint_op<T>, a, tau, block, work.data());
    done = block.end;
  }
  if (done < k) reference_geqr2(a(Range{done, m}, Range{done, n}), tau({done, k}), work.data());
}

}  // namespace

template <Scalar T>
void factor(const GeqrfMethod<T>& method, Matrix<T> a, Vector<T> tau, std::span<T> work) {
  GeqrfPlan plan = whole_plan<T>(a.rows(), a.cols());
  Buffers<T> buffers;
  bool in_parallel = buffers.reserve(plan, a, work);
  if (in_parallel) {
    parallel(threads_for<T>(a.rows(), a.cols(), tau.size(), plan.threads),
             [&](Team team) { geqrf8g(method, plan.threads, a, tau, buffers, team); });
  } else {
    geqrf_serial(a, tau, work);
  }
  mark_path(work, in_parallel);
}
VORN_INSTANTIATE(factor);

}  // namespace qr

template <Scalar T>
void entry::geqrf(Index m, Index n, T* a, Index lda, T* tau, T* work, Index lwork, Index& info) {
  T optimal = length_answer<T>(max(1, wrapping_product(qr::whole_plan<T>(m, n).tdim, n)));
  work[0] = optimal;
  if (Index bad = first_illegal({{1, m < 0}, {2, n < 0}, {4, lda < max(1, m)}, {7, too_short(lwork, n)}}))
    return report<T>("GEQRF", bad, info);
  info = 0;
  if (lwork == work_query || min(m, n) == 0) return;
  qr::factor<T>({}, {a, m, n, lda}, {tau, min(m, n)}, std::span(work, lwork));
  work[0] = optimal;
}
VORN_INSTANTIATE(entry::geqrf);

}  // namespace vorn::lapack
