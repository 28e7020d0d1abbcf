/*
 * Refines solutions of a linear system, one right-hand side at a time. `rfsx_extended` checks the
 * arguments and walks the columns, and `refine_column` handles one of them: `iterate` forms a
 * residual in the chosen precision, solves for a correction and adds it to x, while two `Progress`
 * objects judge from the corrections whether to go on. Once progress slows, x gains a second part,
 * `tail`, for what x alone would round away. `backward_error` has to run after the loop, since the
 * scratch vectors that it fills may share storage with the tail.
 */
#include "xblas/iteration.h"

#include "blas/blas.h"
#include "frame/errors.h"
#include "lapack/refine/offers.h"
#include "xblas/abs_product.h"
#include "xblas/elementwise.h"
#include "xblas/progress.h"

namespace vorn::xblas {
namespace {

/// A correction dx beside the solution x that it is about to correct.
template <Real R>
struct Step {
  R size = 0;  ///< of dx, weighted
  R normwise_change = 0, componentwise_change = 0;
  R largest_x = 0, smallest_x = std::numeric_limits<R>::infinity();
};

/// No correction of a zero is no change. Beside a size that has overflowed, any correction would seem none.
template <Real R>
R relative(R dx, R x) {
  if (std::isinf(x)) return std::numeric_limits<R>::quiet_NaN();
  // A correction to an element that was zero counts as infinite: dx = 1e-20 beside x = 0 gives
  // infinity. Without the test, 0 beside 0 would give NaN, which ends the loop.
  return dx == 0 && x == 0 ? 0 : dx / x;
}

template <Scalar T>
Step<RealOf<T>> measure(Index n, const T* x, const T* dx, const RealOf<T>* weights) {
  using R = RealOf<T>;
  using lapack::max_keeping_nan;
  Step<R> step;
  R weighted_x = 0;
  for (Index i = 0; i < n; ++i) {
    const R xi = abs1(x[i]), dxi = abs1(dx[i]), weight = weights ? weights[i] : 1;
    step.size = max_keeping_nan(step.size, dxi * weight);
    weighted_x = max_keeping_nan(weighted_x, xi * weight);
    step.componentwise_change = max_keeping_nan(step.componentwise_change, relative(dxi, xi));
    step.largest_x = max_keeping_nan(step.largest_x, xi);
    // `std::min` passes over a NaN in xi, but `componentwise_change` has already kept it.
    step.smallest_x = std::min(step.smallest_x, xi);
  }
  step.normwise_change = relative(step.size, weighted_x);
  return step;
}

/// The two sets of rules by which the loop runs.
struct Rules {
  bool always_tests_spread;  ///< of the solution's elements, even if the componentwise measure is ignored
  Index steps_to_stabilise;  ///< that an unstable componentwise measure is given
};

// `iterate` asks whether the step's number is below `steps_to_stabilise`. So 2 lets an unstable
// measure hold the loop open after step 1 alone, and 1 never does.
constexpr Rules lu_rules{.always_tests_spread = false, .steps_to_stabilise = 2};
constexpr Rules triangle_rules{.always_tests_spread = true, .steps_to_stabilise = 1};

/// The forward errors; the backward error is left at 0.
template <Scalar T>
Errors<RealOf<T>> iterate(const System<T>& system, const Iteration<T>& it, const T* b, T* x, Index& info) {
  using R = RealOf<T>;
  using State = typename Progress<R>::State;
  const Index n = system.order();
  const Rules rules = system.a.mirrored() ? triangle_rules : lu_rules;
  Progress<R> normwise(it.slowest_ratio), componentwise(it.slowest_ratio, it.stable_change);
  bool doubled = false;

  for (Index count = 1; count <= it.max_steps; ++count) {
    std::copy_n(b, n, it.correction);
    // The scratch tail holds nothing meaningful until x is doubled, so null is passed up to then.
    // `correction` starts as b, becomes the residual here, and is overwritten by the solution in
    // the next line.
    system.subtract_product(it.precision, x, doubled ? it.tail : nullptr, it.correction);
    info = system.solve(system.op, {it.correction, n, 1});

    const Step<R> step = measure(n, x, it.correction, it.weights);
    // Leaves before this correction is added, so x keeps the value of the step before. An infinite
    // element of x ends here too, because `relative` turns it into NaN.
    if (std::isnan(step.normwise_change) || std::isnan(step.componentwise_change))
      return {std::numeric_limits<R>::quiet_NaN(), std::numeric_limits<R>::quiet_NaN(), 0};

    // The rounding errors of the largest elements may drown the smallest.
    const bool widely_spread = (rules.always_tests_spread || !it.ignore_componentwise) &&
                               step.smallest_x * it.rcond < R(n) * unit_roundoff<T> * step.largest_x;
    // Both measures are observed before either is tested. Each derives its ratio from the size it
    // saw last, so a call inside the || below could be skipped and would spoil the next ratio.
    const bool slow_normwise = normwise.observe(step.size, step.normwise_change, doubled);
    const bool slow_componentwise =
        componentwise.observe(step.componentwise_change, step.componentwise_change, doubled);

    const bool componentwise_pending =
        componentwise.state() == State::progressing ||
        (componentwise.state() == State::unstable && count < rules.steps_to_stabilise);
    // The correction that ends the loop is measured but not added. A measure that is merely slow
    // while x is not doubled stays `progressing`, so it leads on to the doubling below instead of
    // stopping here.
    if (normwise.state() != State::progressing && (it.ignore_componentwise || !componentwise_pending)) break;

    if (!doubled && (widely_spread || slow_normwise || slow_componentwise)) {
      doubled = true;
      // Starts from zero so that x plus its tail is still the same solution; the current
      // correction is the first to be split between the two.
      std::fill_n(it.tail, n, T(0));
    }
    if (doubled) {
      entry::la_wwaddw(n, x, it.tail, it.correction);
    } else {
      blas::axpy<T>(T(1), {it.correction, n}, {x, n});
    }
  }
  // A last change of 1e-6 with a worst ratio of 0.5 gives 2e-6. If `max_steps` is 0 nothing was
  // observed, and both bounds are infinite.
  return {normwise.error_bound(), componentwise.error_bound(), 0};
}

/// From a residual in working precision.
template <Scalar T>
RealOf<T> backward_error(const System<T>& system, const T* b, const T* x, T* residual, RealOf<T>* sizes) {
  const Index n = system.order();
  std::copy_n(b, n, residual);
  lapack::subtract_product(system.a, system.op, x, residual);
  std::transform(b, b + n, sizes, abs1<T>);
  // `sizes` enters as |b|, and the product is accumulated on top of it to give the denominators
  // for `la_lin_berr`. Only x is used, since its tail may already be overwritten by `residual`.
  abs_product<T>(1, system.rows(), {x, n}, 1, {sizes, n}, underflow_margin<T>(n));
  RealOf<T> error;
  entry::la_lin_berr(n, n, 1, residual, sizes, &error);
  return error;
}

}  // namespace

template <Scalar T>
Errors<RealOf<T>> refine_column(const System<T>& system, const Iteration<T>& iteration, const T* b, T* x,
                                Index& info) {
  auto errors = iterate(system, iteration, b, x, info);
  errors.backward = backward_error(system, b, x, iteration.residual, iteration.sizes);
  return errors;
}

template <Scalar T>
void rfsx_extended(const System<T>& system, const Iteration<T>& iteration, const Columns<T>& columns,
                   Index n_norms, RealOf<T>* normwise, RealOf<T>* componentwise, Index& info) {
  // Only the indefinite routines check their arguments. For the others INFO is an input too.
  if (system.kind == Kind::symmetric || system.kind == Kind::hermitian) {
    // The leading dimensions must be at least 1 even for a system of order 0.
    const Index rows = max(1, system.order()), bad_size = system.first_illegal_size(columns.count);
    if (Index bad = first_illegal({{2, !system.legal_option()},
                                   {bad_size, bad_size != 0},
                                   {13, columns.ldb < rows},
                                   {15, columns.ldx < rows}}))
      return system.report("LA_", "RFSX_EXTENDED", bad, info);
    info = 0;
  }
  // For the other kinds, a nonzero INFO on entry returns with the solutions and all error arrays
  // untouched.
  if (info != 0) return;
  for (Index j = 0; j < columns.count; ++j) {
    const auto errors =
        refine_column(system, iteration, columns.b + j * columns.ldb, columns.x + j * columns.ldx, info);
    // The arrays are stored by columns, with `columns.count` rows. With 3 right-hand sides, the
    // bound for j = 2 lands in element 2 + 1·3 = 5. If `n_norms` is 0, neither array is written.
    if (n_norms >= 1) normwise[j + bound_column * columns.count] = errors.normwise;
    if (n_norms >= 2) componentwise[j + bound_column * columns.count] = errors.componentwise;
    columns.berr[j] = errors.backward;
  }
}

VORN_INSTANTIATE(refine_column);
VORN_INSTANTIATE(rfsx_extended);

}  // namespace vorn::xblas
