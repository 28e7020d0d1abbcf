// The generation of Q from a QR factorisation, xORGQR and xUNGQR.
#include "f77/orthogonal.h"
#include "frame/errors.h"
#include "lapack/qr/entries.h"
#include "lapack/qr/qr.h"
#include "lapack/qr/stages.h"
#include "lapack/work.h"

namespace vorn::lapack {
namespace qr {
namespace {

template <Scalar T>
constexpr std::string_view stem = is_complex<T> ? "UNGQR" : "ORGQR";

/// Makes the vectors in `columns` explicit. The columns that no block will write become those of the
/// identity.
template <Scalar T>
void prepare(Matrix<T> a, InVector<T> tau, Range columns) {
  Range reflectors{columns.first, std::clamp(tau.size(), columns.first, columns.end)};
  bool trivial = reflectors.empty() || all_trivial(tau(reflectors));
  fill(a(all, Range{trivial ? columns.first : reflectors.end, columns.end}), 0);
  fill(a(Range{0, columns.first}, columns), 0);
  make_explicit(a(columns, columns));
}

/// From the last block to the first, every thread applies the block to its own columns on the right. Once all
/// have read the vectors, their owner turns them into columns of Q.
template <Scalar T>
void orgqr8w(Kernels kernels, Matrix<T> a, InVector<T> tau, const StageBuffers<T>& buffers, Deal deal) {
  T* work = buffers.work(deal.team.rank());
  auto form = [&](Range block, Matrix<T> t) {
    Matrix<T> v = a(Range{block.first, a.rows()}, block);
    kernels.own_larft ? geqrf8g_larft(v, tau(block), t, kernels.larft_nb, work)
                      : reference_larft(v, tau(block), t);
  };
  auto use = [&](Range block, Matrix<T> t) {
    Range rows{block.first, a.rows()};
    deal.for_each_mine({block.end, a.cols()}, [&](Range columns) {
      apply_left<T>(kernels.own_larfb, Op::none, {a(rows, block), t}, a(rows, columns), work);
    });
    deal.team.barrier();
    if (deal.is_mine(block)) orgqr8w_blockcols(Direction::forward, a(rows, block), t);
  };
  deal.for_each_mine({0, a.cols()}, [&](Range columns) { prepare(a, tau, columns); });
  in_stages(deal, Direction::backward, tau, buffers, form, use);
}

/// Generates `columns` from the reflectors among them, one at a time, by the reference routine.
template <Scalar T>
void generate_unblocked(Matrix<T> a, InVector<T> tau, Range columns, T* work) {
  if (columns.empty()) return;
  auto [first, end] = columns;
  Index info = 0;
  f77::org2r(a.rows() - first, columns.size(), min(end, tau.size()) - first, &a(first, first), a.ld(),
             tau.data() + first, work, info);
  fill(a(Range{0, first}, columns), 0);
}

template <Scalar T>
void orgqr_serial(Index work_factor, Matrix<T> a, InVector<T> tau, std::span<T> work) {
  Index n = a.cols(), k = tau.size();
  Index nb = serial_block_size(stem<T>, work_factor, k, n, work);
  Index blocked = nb == 0 ? 0 : min(k, round_up(max(0, k - crossover<T>(stem<T>)), nb));

  generate_unblocked(a, tau, {blocked, n}, work.data());
  if (blocked == 0) return;
  for_each_block({0, blocked}, nb, Direction::backward, [&](Range block) {
    reference_update(Op::none, a, tau, block, work.data());
    generate_unblocked(a, tau, block, work.data());
  });
}

}  // namespace

template <Scalar T>
void generate(const OrgqrPlan& plan, Matrix<T> a, InVector<T> tau, std::span<T> work) {
  Index n = a.cols(), nb = min(plan.nb, n);
  Index threads = threads_for<T>(a.rows(), n, tau.size(), ceil_div(n, nb));
  auto share = [&](const StageBuffers<T>& buffers, Deal deal) {
    orgqr8w(plan.kernels, a, tau, buffers, deal);
  };
  bool in_parallel = plan.parallel && run_on_team<T>(threads, nb, nb, share);
  if (!in_parallel) orgqr_serial(plan.work_factor, a, tau, work);
  mark_path(work, in_parallel);
}
VORN_INSTANTIATE(generate);

}  // namespace qr

template <Scalar T>
void entry::orgqr(Index m, Index n, Index k, T* a, Index lda, const T* tau, T* work, Index lwork,
                  Index& info) {
  qr::OrgqrPlan plan = qr::plan_for_team([&](Index threads) { return qr::orgqr_plan<T>(threads, n); },
                                         [&](const qr::OrgqrPlan& p) { return p.seen_by(n); });
  T optimal = length_answer<T>(max(1, wrapping_product(plan.work_factor, n)));
  work[0] = optimal;
  if (Index bad = first_illegal({{1, m < 0},
                                 {2, n < 0 || n > m},
                                 {3, k < 0 || k > n},
                                 {5, lda < max(1, m)},
                                 {8, too_short(lwork, n)}}))
    return report<T>(qr::stem<T>, bad, info);
  info = 0;
  if (lwork == work_query || n == 0) return;
  qr::generate<T>(plan, {a, m, n, lda}, {tau, k}, std::span(work, lwork));
  work[0] = optimal;
}
VORN_INSTANTIATE(entry::orgqr);

}  // namespace vorn::lapack
