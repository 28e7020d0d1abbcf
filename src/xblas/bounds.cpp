#include "xblas/bounds.h"

#include "frame/errors.h"
#include "xblas/condition.h"

namespace vorn::xblas {
namespace {

constexpr double slowest_ratio = 0.5, stable_change = 0.25;

/// What PARAMS asks for.
struct Settings {
  bool refines;
  Index max_steps;
  bool componentwise;
  bool reports_componentwise;  ///< through INFO
};

/// An entry that counts and is negative is replaced by its default, in the caller's array too.
template <Scalar T>
Settings read_params(Kind kind, Index nparams, RealOf<T>* params) {
  auto entry = [&](Index k, RealOf<T> by_default) {
    if (k >= nparams) return by_default;
    if (params[k] < 0) params[k] = by_default;
    return params[k];
  };
  constexpr RealOf<T> default_steps = 10, most_steps = 0x1p62;
  const RealOf<T> refinement = entry(0, 1), steps = entry(1, default_steps), componentwise = entry(2, 1);
  // Most routines report only for the value 1, these three for any that is not 0.
  const bool always_reports =
      kind == Kind::hermitian || (kind == Kind::symmetric && std::same_as<T, Complex32>);
  return {.refines = std::trunc(refinement) != 0,
          .max_steps = static_cast<Index>(std::isnan(steps) ? default_steps : std::min(steps, most_steps)),
          .componentwise = componentwise != 0,
          .reports_componentwise = always_reports || componentwise == 1};
}

/// A row of ERR_BNDS_NORM or ERR_BNDS_COMP.
template <Real R>
struct Verdict {
  bool trusted;
  R bound, rcond;

  /// The caller's array may have fewer columns.
  void store(Matrix<R> bounds, Index j) const {
    if (bounds.cols() > trust_column) bounds(j, trust_column) = trusted ? 1 : 0;
    if (bounds.cols() > bound_column) bounds(j, bound_column) = bound;
    if (bounds.cols() > rcond_column) bounds(j, rcond_column) = rcond;
  }
};

/// A raw bound holds if the condition number stays below 1 / (n·eps), and down to a few roundings.
template <Real R>
Verdict<R> judge(Index n, R raw_bound, R rcond) {
  constexpr R eps = unit_roundoff<R>;
  if (rcond < R(n) * eps || std::isnan(raw_bound)) return {false, 1, rcond};
  const R floor = std::max<R>(10, std::sqrt(R(n))) * eps;
  return {true, std::max(floor, std::min<R>(raw_bound, 1)), rcond};
}

template <Real R>
Verdict<R> judge_normwise(Index n, R raw_bound, R rcond) {
  return std::isnan(rcond) ? Verdict<R>{false, 1, rcond} : judge(n, raw_bound, rcond);
}

/// The condition number is taken at the computed x, so only if that is near the true one. An exact zero in x
/// makes it NaN, which is no reason for distrust.
template <Scalar T>
Verdict<RealOf<T>> judge_componentwise(const System<T>& system, const T* x, RealOf<T> raw_bound,
                                       Work<T> work) {
  Index status;
  const bool near = raw_bound < std::sqrt(unit_roundoff<T>);
  return judge(system.order(), raw_bound, near ? skeel_rcond(system, {.factors = x}, work, status) : 0);
}

template <Scalar T>
Iteration<T> plan_iteration(Index n, Settings settings, const RealOf<T>* weights, RealOf<T> rcond,
                            Work<T> work) {
  return {.precision = doubled_precision<T>,
          .weights = weights,
          .rcond = rcond,
          .max_steps = settings.max_steps,
          .slowest_ratio = slowest_ratio,
          .stable_change = stable_change,
          .ignore_componentwise = !settings.componentwise,
          .residual = work.first,
          .correction = work.first + n,
          .tail = work.first,
          .sizes = work.reals_apart(n)};
}

/// Returns INFO: n plus the number of the first column whose normwise bound fails or, if that is larger, of
/// the last whose componentwise bound does; 0 if none does.
template <Scalar T>
Index refine_and_judge(const System<T>& system, Settings settings, const RealOf<T>* weights,
                       const Columns<T>& columns, const Assessment<T>& out) {
  using R = RealOf<T>;
  const Index n = system.order();
  const bool judges = out.n_err_bnds > 0;
  const Iteration<T> iteration = plan_iteration(n, settings, weights, out.rcond, out.work);
  Index status, first_normwise = 0, last_componentwise = 0;
  const R normwise_rcond = judges ? skeel_rcond(system, {.divisors = weights}, out.work, status) : 0;

  for (Index j = 0; j < columns.count; ++j) {
    T* x = columns.x + j * columns.ldx;
    const Errors<R> errors = refine_column(system, iteration, columns.b + j * columns.ldb, x, status);
    columns.berr[j] = errors.backward;
    if (!judges) continue;

    const Verdict<R> normwise = judge_normwise(n, errors.normwise, normwise_rcond);
    normwise.store({out.normwise, columns.count, out.n_err_bnds}, j);
    if (!normwise.trusted && first_normwise == 0) first_normwise = n + j + 1;
    if (!settings.componentwise) continue;

    const Verdict<R> componentwise = judge_componentwise(system, x, errors.componentwise, out.work);
    componentwise.store({out.componentwise, columns.count, out.n_err_bnds}, j);
    if (!componentwise.trusted && settings.reports_componentwise) last_componentwise = n + j + 1;
  }
  return max(first_normwise, last_componentwise);
}

/// The same answer for every column, in both measures.
template <Scalar T>
void answer_all(const Columns<T>& columns, const Assessment<T>& out, Verdict<RealOf<T>> verdict) {
  for (Index j = 0; j < columns.count; ++j) {
    columns.berr[j] = verdict.bound;
    verdict.store({out.normwise, columns.count, out.n_err_bnds}, j);
    verdict.store({out.componentwise, columns.count, out.n_err_bnds}, j);
  }
}

}  // namespace

template <Scalar T>
void rfsx(const System<T>& system, char equed, const RealOf<T>* r, const RealOf<T>* c,
          const Columns<T>& columns, const Assessment<T>& out, Index& info) {
  const Settings settings = read_params<T>(system.kind, out.nparams, out.params);
  const Equilibration<T> scaling(system, equed, r, c);
  const Index n = system.order(), bad_size = system.first_illegal_size(columns.count);
  const Index b_position = system.end_of_factors() + system.traits().scale_vectors + 1;
  if (Index bad = first_illegal({{1, !system.legal_option()},
                                 {2, !scaling.legal},
                                 {bad_size, bad_size != 0},
                                 {b_position + 1, columns.ldb < max(1, n)},
                                 {b_position + 3, columns.ldx < max(1, n)}}))
    return system.report("", "RFSX", bad, info);
  info = 0;

  if (n == 0 || columns.count == 0) {
    out.rcond = 1;
    return answer_all(columns, out, {.trusted = true, .bound = 0, .rcond = 1});
  }
  answer_all(columns, out, {.trusted = true, .bound = 1, .rcond = 0});  // stands for what is not asked for
  out.rcond = system.estimate_rcond(out.work);
  if (settings.refines) info = refine_and_judge(system, settings, scaling.of_unknowns, columns, out);
}

VORN_INSTANTIATE(rfsx);

}  // namespace vorn::xblas
