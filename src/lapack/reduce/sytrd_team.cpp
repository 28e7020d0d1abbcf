// The tridiagonal reduction on a team.
//
// A step makes a reflector v and x = tau·A·v, and with w = x - ½·tau·(xᴴ·v)·v takes v·wᴴ + w·vᴴ from A.
// Here that update waits for the next step, so that one pass serves both it and the next product A·v.
// Groups of columns are dealt to the threads in turn. Each thread adds its share of the product to a partial
// vector of its own, so the order of all sums is fixed by the size of the team.
#include <array>
#include <numeric>

#include "blas/blas.h"
#include "frame/alignment.h"
#include "frame/isa.h"
#include "frame/threads.h"
#include "lapack/reduce/steps.h"
#include "lapack/reduce/sytrd.h"
#include "lapack/reduce/sytrd_kernels.h"

namespace vorn::lapack::reduce {
namespace {

constexpr Index most_threads = 1024;

/// One core passes over a trailing matrix of this order in less time than a team spends at its barriers.
template <Scalar T>
constexpr Index serial_order = is_complex<T>  ? 200
                               : is_single<T> ? 360
                                              : 300;

/// Where a step works. The lower triangle is reduced from its first column on, the upper from its last.
struct Place {
  Index col;       ///< the column that is reduced, and that then holds v
  Range trailing;  ///< the rows of v, and the rows and columns of the trailing matrix
  Index head;      ///< the row in which v is 1, which is the column of the next step
  Range tail;      ///< the other rows of v
  Index index;     ///< in E and TAU
};

template <Scalar T>
class Reduction {
 public:
  Reduction(const SytrdPlan& plan, Uplo uplo, Matrix<T> a, Tridiagonal<T> t, Matrix<T> vectors)
      : plan_(plan),
        uplo_(uplo),
        a_(a),
        t_(t),
        w_(vectors.col(0)),
        partials_(vectors(all, {1, vectors.cols()})) {}

  /// Every thread of the team calls this. Another team may take the steps that follow.
  void take_steps(Team team, Range steps) {
    for (Index step = steps.first; step < steps.end; ++step) {
      if (step > 0) {
        sum_product(team, place(step - 1));
        team.barrier();
      }
      const Place here = place(step);
      if (here.col / plan_.group % team.size() == team.rank()) {
        if (step > 0) combine(team, place(step - 1));
        record_diagonal(here.col);
        t_.e[here.index] =
            make_reflector(a_(here.head, here.col), a_.col(here.col)(here.tail), t_.tau[here.index]);
        partials_in_use_ = team.size();
      }
      team.barrier();
      with_unfused_isa([&]<class Isa>(Isa) { pass<Isa>(team, step); });
      team.barrier();
    }
  }

  /// The last reflector has one element, so its update would leave the last diagonal element as it is.
  void finish() {
    const Place last = place(a_.rows() - 2);
    a_(last.head, last.col) = t_.e[last.index];
    record_diagonal(last.head);
  }

 private:
  Place place(Index step) const {
    const Index n = a_.rows();
    if (uplo_ == Uplo::lower) return {step, {step + 1, n}, step + 1, {step + 2, n}, step};
    const Index col = n - 1 - step;
    return {col, {0, col}, col - 1, {0, col - 1}, col - 1};
  }

  void record_diagonal(Index j) { a_(j, j) = t_.d[j] = real(a_(j, j)); }

  /// Sets w = tau·A·v in this thread's rows, and finds their part of the multiple of v that w still lacks.
  void sum_product(Team team, const Place& previous) {
    constexpr Index row_block = 4;
    const Range rows = team.share(previous.trailing, row_block);
    const T tau = t_.tau[previous.index];
    sum_columns(tau, partials_(rows, {0, partials_in_use_}), w_(rows));
    partial_dots_[team.rank()] =
        tau * (RealOf<T>(-0.5) * blas::dotc<T>(w_(rows), a_.col(previous.col)(rows)));
  }

  /// Completes the previous step's w, and applies its update to the one column that cannot wait for the pass.
  void combine(Team team, const Place& previous) {
    const T alpha = std::accumulate(partial_dots_.begin(), partial_dots_.begin() + team.size(), T{0});
    const Index pivot = previous.head;
    const Range tail = previous.tail;
    const T w_pivot = w_[pivot] + alpha;
    with_unfused_isa([&]<class Isa>(Isa) {
      sytrd8s_combine<T, Isa>(alpha, w_pivot, &a_(tail.first, previous.col), &w_[tail.first],
                              a_.col(pivot)(tail));
    });
    a_(pivot, pivot) = a_(pivot, pivot) - w_pivot - conj(w_pivot);
    a_(pivot, previous.col) = t_.e[previous.index];
  }

  /// Applies the previous step's update to this thread's groups, and multiplies them by the new v.
  template <class Isa>
  void pass(Team team, Index step) const {
    const Place here = place(step);
    const auto [first, end] = here.trailing;
    const PassOperands<T> p{.uplo = uplo_,
                            .a = a_(here.trailing, here.trailing),
                            .v_prev = step > 0 ? &a_(first, place(step - 1).col) : nullptr,
                            .w_prev = &w_[first],
                            .v_cur = &a_(first, here.col),
                            .y = &partials_(first, team.rank())};
    std::fill_n(p.y, end - first, T{0});

    // The direction alternates, so that a pass starts with what the last one left in the cache.
    const Index stripe = plan_.group * team.size();
    const Range stripes{first / stripe, ceil_div(end, stripe)};
    for (Index k = 0; k < stripes.size(); ++k) {
      const Index visited = step % 2 == 1 ? stripes.first + k : stripes.end - 1 - k;
      const Index start = visited * stripe + team.rank() * plan_.group;
      const Range group{max(start, first) - first, min(start + plan_.group, end) - first};
      if (group.empty()) continue;
      if (step > 0 && plan_.fusion) {
        sytrd8s_pass<T, Isa, Pass::fused>(p, group);
      } else {
        if (step > 0) sytrd8s_pass<T, Isa, Pass::rank2>(p, group);
        sytrd8s_pass<T, Isa, Pass::matvec>(p, group);
      }
    }
  }

  const SytrdPlan plan_;
  const Uplo uplo_;
  const Matrix<T> a_;
  const Tridiagonal<T> t_;
  const Vector<T> w_;
  const Matrix<T> partials_;
  // What the threads write lies in other cache lines than what they only read.
  alignas(cache_line_bytes) Index partials_in_use_ = 0;
  std::array<T, most_threads> partial_dots_;
};

}  // namespace

template <Scalar T>
Index sytrd_threads(Index n) {
  return n <= serial_order<T> ? 1 : min(ompaaz(), most_threads);
}

template <Scalar T>
void sytrd8s(const SytrdPlan& plan, Uplo uplo, Matrix<T> a, Tridiagonal<T> t, Matrix<T> vectors) {
  const Index steps = a.rows() - 1, shared_steps = max(0, a.rows() - serial_order<T>);
  Reduction<T> reduction(plan, uplo, a, t, vectors);
  parallel(vectors.cols() - 1, [&](Team team) { reduction.take_steps(team, {0, shared_steps}); });
  reduction.take_steps(Team{}, {shared_steps, steps});
  reduction.finish();
}

VORN_INSTANTIATE_SYTRD(sytrd_threads);
VORN_INSTANTIATE_SYTRD(sytrd8s);

}  // namespace vorn::lapack::reduce
