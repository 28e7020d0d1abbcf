// The generation of Q from a reduction to tridiagonal form, xORGTR and xUNGTR.
#include "f77/orthogonal.h"
#include "frame/errors.h"
#include "lapack/qr/entries.h"
#include "lapack/qr/qr.h"
#include "lapack/qr/stages.h"
#include "lapack/work.h"

namespace vorn::lapack {
namespace qr {
namespace {

/// Makes the vectors of a block explicit. A block of identities, which nothing will write, becomes its
/// columns of the identity.
template <Scalar T>
void prepare(Matrix<T> a, InVector<T> tau, Range block) {
  bool trivial = all_trivial(tau(block));
  for (Index j = block.first; j < block.end; ++j) {
    fill(a(Range{trivial ? 0 : j, a.rows()}, Range{j, j + 1}), 0);
    a(j, j) = 1;
  }
}

/// From the first block to the last, every thread applies the block to its own columns on the left. Once all
/// have read the vectors, their owner turns them into columns of Q.
template <Scalar T>
void orgtr8w(Matrix<T> a, InVector<T> tau, const StageBuffers<T>& buffers, Deal deal) {
  auto vectors = [&](Range block) { return a(Range{0, block.end}, block); };
  auto form = [&](Range block, Matrix<T> t) { orgtr8w_larft(vectors(block), tau(block), t); };
  auto use = [&](Range block, Matrix<T> t) {
    BlockReflector<T> h{vectors(block), t, Direction::backward};
    deal.for_each_mine({0, block.first}, [&](Range columns) {
      reference_larfb(Side::left, Op::none, h, a(Range{0, block.end}, columns),
                      buffers.work(deal.team.rank()));
    });
    deal.team.barrier();
    if (deal.is_mine(block)) orgqr8w_blockcols(Direction::backward, vectors(block), t);
  };
  deal.for_each_mine({0, a.cols()}, [&](Range block) { prepare(a, tau, block); });
  in_stages(deal, Direction::forward, tau, buffers, form, use);
}

/// Makes row and column `j` of a square those of the identity.
template <Scalar T>
void set_unit_cross(Matrix<T> a, Index j) {
  fill(a(Range{j, j + 1}, all), 0);
  fill(a(all, Range{j, j + 1}), 0);
  a(j, j) = 1;
}

/// Moved one column to the left, the vectors are those of a QL factorisation of the leading block.
template <Scalar T>
void orgtr_upper(Matrix<T> a, InVector<T> tau, std::span<T> work) {
  Index n = a.rows();
  for (Index j = 0; j < n - 1; ++j) std::copy_n(&a(0, j + 1), j, &a(0, j));
  set_unit_cross(a, n - 1);
  Range leading{0, n - 1};
  auto plan = plan_for_team([&](Index threads) { return orgtr_plan<T>(threads, n); },
                            [&](const OrgtrPlan& p) { return p.seen_by(n - 1); });
  generate_upper(plan, a(leading, leading), tau, work);
}

/// Moved one column to the right, the vectors are those of a QR factorisation of the trailing block.
template <Scalar T>
void orgtr_lower(OrgqrPlan plan, Matrix<T> a, InVector<T> tau, std::span<T> work) {
  Index n = a.rows();
  for (Index j = n - 2; j > 0; --j) std::copy_n(&a(j + 1, j - 1), n - j - 1, &a(j + 1, j));
  set_unit_cross(a, 0);
  if (n == 1) return;
  plan.kernels.own_larft = false;
  Range trailing{1, n};
  generate(plan, a(trailing, trailing), tau, work);
}

}  // namespace

template <Scalar T>
void generate_upper(const OrgtrPlan& plan, Matrix<T> a, InVector<T> tau, std::span<T> work) {
  Index n = a.cols(), nb = std::clamp<Index>(n, 1, plan.nb);
  Index threads = threads_for<T>(n, n, n, max(1, ceil_div(n, nb)));
  auto share = [&](const StageBuffers<T>& buffers, Deal deal) { orgtr8w(a, tau, buffers, deal); };
  bool in_parallel = plan.parallel && run_on_team<T>(threads, nb, nb, share);
  if (!in_parallel) {
    Index info = 0;
    f77::orgql(n, n, n, a.data(), a.ld(), tau.data(), work.data(), std::ssize(work), info);
  }
  mark_path(work, in_parallel);
}
VORN_INSTANTIATE(generate_upper);

}  // namespace qr

template <Scalar T>
void entry::orgtr(char uplo_letter, Index n, T* a, Index lda, const T* tau, T* work, Index lwork,
                  Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  if (Index bad =
          first_illegal({{1, !legal(uplo)}, {2, n < 0}, {4, lda < max(1, n)}, {7, too_short(lwork, n - 1)}}))
    return report<T>(is_complex<T> ? "UNGTR" : "ORGTR", bad, info);
  info = 0;
  if (n == 0) {
    work[0] = 1;
    return;
  }
  Index k = n - 1, optimal = 0;
  if (uplo == Uplo::upper) {
    optimal =
        wrapping_product(max(1, k), tuned<T>(Query::block_size, is_complex<T> ? "UNGQL" : "ORGQL", k, k, k));
    if (lwork != work_query) qr::orgtr_upper<T>({a, n, n, lda}, {tau, k}, std::span(work, lwork));
  } else {
    qr::OrgqrPlan plan = qr::plan_for_team([&](Index threads) { return qr::orgqr_plan<T>(threads, k); },
                                           [&](const qr::OrgqrPlan& p) { return p.seen_by(k); });
    optimal = max(1, wrapping_product(plan.work_factor, k));
    if (lwork != work_query) qr::orgtr_lower<T>(plan, {a, n, n, lda}, {tau, k}, std::span(work, lwork));
  }
  work[0] = length_answer<T>(optimal);
}
VORN_INSTANTIATE(entry::orgtr);

}  // namespace vorn::lapack
