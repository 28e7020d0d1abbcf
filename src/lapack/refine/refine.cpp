#include "lapack/refine/refine.h"

#include "frame/threads.h"
#include "frame/workspace.h"
#include "lapack/estimate.h"

namespace vorn::lapack {
namespace {

constexpr int max_corrections = 5;

/// A correction follows only a backward error of at most half the one before, which at first counts as this.
constexpr int error_before_first = 3;

/// The terms of op(A)·X that make a thread worth waking. Each is visited about ten times.
constexpr Index terms_for_a_thread = 4'000;

/// The errors of one row, from the size r of its residual and its d = |op(A)|·|x| + |b|.
template <Scalar T>
class RowErrors {
  using R = RealOf<T>;

 public:
  explicit RowErrors(const System<T>& system)
      : guards_(system.traits.tiny_rows == TinyRows::guard),
        rounding_(R(system.traits.row_terms) * unit_roundoff<T>),
        guard_(R(system.traits.row_terms) * safe_minimum<T>),
        tiny_(guard_ / unit_roundoff<T>) {}

  R backward(R r, R d) const {
    if (guarded(d)) return (r + guard_) / (d + guard_);
    return d == 0 ? 0 : r / d;
  }

  /// A bound on the true residual, allowing for the rounding of the computed one.
  R weight(R r, R d) const { return guarded(d) ? r + rounding_ * d + guard_ : r + rounding_ * d; }

 private:
  bool guarded(R d) const { return guards_ && d <= tiny_; }

  bool guards_;
  R rounding_, guard_, tiny_;
};

/// Leaves the residual of x in `scratch`, and returns its backward error.
template <Scalar T>
RealOf<T> backward_error(const System<T>& system, const T* b, const T* x, Scratch<T> scratch) {
  const RowErrors<T> row(system);
  system.residual(b, x, scratch.r, scratch.d);
  return largest(system.traits.n, [&](Index i) { return row.backward(abs1(scratch.r[i]), scratch.d[i]); });
}

/// Corrects x while that pays. Leaves its last residual in `scratch`, and returns its last backward error.
template <Scalar T>
RealOf<T> improve(const System<T>& system, const T* b, T* x, Scratch<T> scratch) {
  RealOf<T> previous = error_before_first;
  for (int corrections = 0;; ++corrections) {
    RealOf<T> error = backward_error(system, b, x, scratch);
    bool pays = error > unit_roundoff<T> && 2 * error <= previous;
    if (!pays || corrections == max_corrections) return error;
    system.solve(system.traits.op, scratch.r);
    for (Index i = 0; i < system.traits.n; ++i) x[i] += scratch.r[i];
    previous = error;
  }
}

/// The bound on ‖x - x_true‖ / ‖x‖ that the residual in `scratch` gives.
template <Scalar T>
RealOf<T> forward_error(const System<T>& system, const T* x, Scratch<T> scratch) {
  const RowErrors<T> row(system);
  for (Index i = 0; i < system.traits.n; ++i) scratch.d[i] = row.weight(abs1(scratch.r[i]), scratch.d[i]);
  RealOf<T> error = system.error_norm(scratch), size = system.solution_norm(x);
  return size == 0 ? error : error / size;
}

template <Scalar T, class X>
void refine_columns(const System<T>& system, const Solutions<X>& s, Range columns, Scratch<T> scratch) {
  for (Index j = columns.first; j < columns.end; ++j) {
    const T* b = s.b + j * s.ldb;
    X* x = s.x + j * s.ldx;
    if constexpr (std::is_const_v<X>) {
      s.berr[j] = backward_error(system, b, x, scratch);
    } else {
      s.berr[j] = improve(system, b, x, scratch);
    }
    s.ferr[j] = forward_error(system, x, scratch);
  }
}

}  // namespace

// The norm is the 1-norm of M = diag(w)·op(A)⁻ᴴ.
template <Scalar T>
RealOf<T> System<T>::error_norm(Scratch<T> scratch) const {
  auto weigh = [&] {
    for (Index i = 0; i < traits.n; ++i) scratch.r[i] *= scratch.d[i];
  };
  auto apply = [&] {
    solve(traits.estimated_op == Op::none ? Op::adjoint : Op::none, scratch.r);
    weigh();
  };
  auto apply_adjoint = [&] {
    weigh();
    solve(traits.estimated_op, scratch.r);
  };
  return estimate_norm(traits.n, scratch.r, scratch.v, scratch.signs, apply, apply_adjoint);
}

template <Scalar T>
RealOf<T> System<T>::solution_norm(const T* x) const {
  return largest(traits.n, [&](Index i) { return abs1(x[i]); });
}

template <class X>
void refine(const System<std::remove_const_t<X>>& system, const Solutions<X>& solutions) {
  using T = std::remove_const_t<X>;
  const Index n = system.traits.n, count = solutions.count;
  if (n == 0) {
    std::fill_n(solutions.ferr, count, 0);
    std::fill_n(solutions.berr, count, 0);
    return;
  }
  const Scratch<T> callers = Scratch<T>::in(solutions.work, solutions.second_work, n);
  const Index terms = count * n * min(n, system.traits.row_terms);
  const Index threads = count == 1 ? 1 : min(count, threads_for_work(terms, terms_for_a_thread));
  if (threads <= 1) return refine_columns(system, solutions, {0, count}, callers);

  // The last thread works in the caller's arrays. The others' copies start on cache lines of their own.
  const Index length = round_up(n, cache_line<RealOf<T>>);
  Workspace<T> work((threads - 1) * Scratch<T>::in_work * length);
  Workspace<SecondWork<T>> second_work((threads - 1) * length);
  parallel(work && second_work ? threads : 1, [&](Team team) {
    Index start = team.rank() * length;
    Scratch<T> scratch = team.rank() == team.size() - 1 ? callers
                                                        : Scratch<T>::in(&work[Scratch<T>::in_work * start],
                                                                         &second_work[start], length);
    refine_columns(system, solutions, team.share(count), scratch);
  });
}

template class System<float>;
template class System<double>;
template class System<Complex32>;
template class System<Complex64>;
VORN_INSTANTIATE(refine);
VORN_INSTANTIATE_FOR(refine, const float);
VORN_INSTANTIATE_FOR(refine, const double);
VORN_INSTANTIATE_FOR(refine, const Complex32);
VORN_INSTANTIATE_FOR(refine, const Complex64);

}  // namespace vorn::lapack
