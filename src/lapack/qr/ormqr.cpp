// The application of Q from a QR factorisation, xORMQR and xUNMQR.
#include "f77/orthogonal.h"
#include "frame/alignment.h"
#include "frame/errors.h"
#include "lapack/qr/entries.h"
#include "lapack/qr/qr.h"
#include "lapack/qr/stages.h"
#include "lapack/work.h"

namespace vorn::lapack {
namespace qr {
namespace {

template <Scalar T>
constexpr std::string_view stem = is_complex<T> ? "UNMQR" : "ORMQR";

/// op(Q)·C or C·op(Q). A line is a column of C, or from the right a row: Q transforms each by itself.
template <Scalar T>
struct Application {
  Side side;
  Op op;
  Matrix<const T> v;
  Vector<const T> tau;
  Matrix<T> c;

  bool left() const { return side == Side::left; }
  Index lines() const { return left() ? c.cols() : c.rows(); }

  /// The order in which the reflectors reach C.
  Direction order() const { return left() == (op == Op::none) ? Direction::backward : Direction::forward; }

  Range reach(Range block) const { return {block.first, v.rows()}; }
  Matrix<const T> vectors(Range block) const { return v(reach(block), block); }

  /// The part of some lines that a block of reflectors changes.
  Matrix<T> target(Range block, Range some) const {
    return left() ? c(reach(block), some) : c(some, reach(block));
  }
};

/// Every thread applies every block to its share of the lines.
template <Scalar T>
void ormqr8x(const Application<T>& p, Index chunk, const StageBuffers<T>& buffers, Deal deal) {
  T* work = buffers.work(deal.team.rank());
  auto form = [&](Range block, Matrix<T> t) { reference_larft(p.vectors(block), p.tau(block), t); };
  auto use = [&](Range block, Matrix<T> t) {
    BlockReflector<T> h{p.vectors(block), t};
    for (auto [lines, rest] : blocks(deal.team.share(p.lines()), chunk)) {
      Matrix<T> c = p.target(block, lines);
      p.left() ? geqrf8g_larfb(p.op, h, c, work) : reference_larfb(Side::right, p.op, h, c, work);
    }
  };
  in_stages(deal, p.order(), p.tau, buffers, form, use);
}

template <Scalar T>
void ormqr_serial(const Application<T>& p, std::span<T> work) {
  Index k = p.tau.size(), nb = serial_block_size(stem<T>, OrmqrPlan::work_factor, k, p.lines(), work);
  // The triangular factor of a block comes from the heap where it is large; without it, one reflector at a
  // time needs none.
  Workspace<T, reflector_factor_stack_bytes> room(nb * nb);
  if (nb == 0 || !room) {
    Index info = 0;
    return f77::orm2r(letter(p.side), letter(p.op), p.c.rows(), p.c.cols(), k, p.v.data(), p.v.ld(),
                      p.tau.data(), p.c.data(), p.c.ld(), work.data(), info);
  }
  for_each_block({0, k}, nb, p.order(), [&](Range block) {
    Matrix<T> t(room.data(), block.size(), block.size());
    reference_larft(p.vectors(block), p.tau(block), t);
    reference_larfb<T>(p.side, p.op, {p.vectors(block), t}, p.target(block, {0, p.lines()}), work.data());
  });
}

}  // namespace

template <Scalar T>
void multiply(const OrmqrPlan& plan, Side side, Op op, InMatrix<T> v, InVector<T> tau, Matrix<T> c,
              std::span<T> work) {
  Application<T> p{side, op, v, tau, c};
  Index k = tau.size(), nb = min(plan.nb, k), chunk = min(plan.chunk, p.lines());
  // Forming the factors costs about as much as applying them to nb lines, and is shared too.
  Index threads = threads_for<T>(v.rows(), p.lines() + nb, k, max(p.lines(), ceil_div(k, nb)));
  auto share = [&](const StageBuffers<T>& buffers, Deal deal) { ormqr8x(p, chunk, buffers, deal); };
  bool in_parallel = plan.parallel && run_on_team<T>(threads, nb, chunk, share);
  if (!in_parallel) ormqr_serial(p, work);
  mark_path(work, in_parallel);
}
VORN_INSTANTIATE(multiply);

}  // namespace qr

template <Scalar T>
void entry::ormqr(char side_letter, char trans, Index m, Index n, Index k, const T* a, Index lda,
                  const T* tau, T* c, Index ldc, T* work, Index lwork, Index& info) {
  auto side = option<Side>(side_letter);
  auto op = option<Op>(trans);
  Index order = side == Side::left ? m : n, lines = side == Side::left ? n : m;
  if (Index bad = first_illegal({{1, !legal(side)},
                                 {2, op != Op::none && op != adjoint_op<T>},
                                 {3, m < 0},
                                 {4, n < 0},
                                 {5, k < 0 || k > order},
                                 {7, lda < max(1, order)},
                                 {10, ldc < max(1, m)},
                                 {12, too_short(lwork, lines)}}))
    return report<T>(qr::stem<T>, bad, info);
  info = 0;
  Index optimal = max(1, wrapping_product(qr::OrmqrPlan::work_factor, lines));
  if (lwork != work_query) {
    if (lines == 0 || k == 0) {
      optimal = 1;
    } else {
      auto plan = qr::plan_for_team([&](Index threads) { return qr::ormqr_plan<T>(threads, side, n); });
      qr::multiply<T>(plan, side, op, {a, order, k, lda}, {tau, k}, {c, m, n, ldc}, std::span(work, lwork));
    }
  }
  work[0] = length_answer<T>(optimal);
}
VORN_INSTANTIATE(entry::ormqr);

}  // namespace vorn::lapack
