/*
 * Estimates the reciprocal of a condition number from a factored system without forming the
 * inverse. The checked routine tests the arguments and answers an order of 0 itself. The estimate
 * then takes the row sums of |op(A)·D| and gives a norm estimator two callbacks, one for a matrix
 * and one for its adjoint, which change one shared vector in place through solves with the
 * factors. Both callbacks read the row sums, so these must be complete before the estimator
 * starts.
 */
#include "xblas/condition.h"

#include "frame/divide.h"
#include "frame/errors.h"
#include "lapack/estimate.h"

namespace vorn::xblas {
namespace {

/// The row sums of |A·D|. For complex elements the divisors are taken to be positive.
template <Scalar T>
void sum_rows(const RowView<T>& a, ColumnScaling<T> d, RealOf<T>* sums) {
  // The form of D is chosen once, outside the loops over the elements. The sums are cleared before
  // the first block because each block adds to them.
  auto add_terms = [&](auto term) {
    std::fill_n(sums, a.rows, 0);
    for (Block block : blocks(a.rows, rows_per_visit))
      for_each_stored(a, block.head, [&](Index i, Index j, T element) { sums[i] += term(element, j); });
  };
  if (d.factors) return add_terms([&](T element, Index j) { return abs1(element * d.factors[j]); });
  if (d.divisors)
    return add_terms([&](T element, Index j) {
      // A real divisor may be negative, and without `abs` its terms would cancel others: an
      // element -6 over a divisor -2 must add 3.
      return abs1(element) / (is_complex<T> ? d.divisors[j] : std::abs(d.divisors[j]));
    });
  add_terms([](T element, Index) { return abs1(element); });
}

/// x = D⁻¹·x
template <Scalar T>
void unscale(ColumnScaling<T> d, Vector<T> x) {
  if (d.only_in_row_sums) return;
  for (Index i = 0; i < x.size(); ++i) {
    if (d.factors) x[i] = divide(x[i], d.factors[i]);
    // These divisors already stand for an inverse, so undoing D multiplies: with a divisor 4, x[i]
    // becomes 4·x[i].
    if (d.divisors) x[i] *= d.divisors[i];
  }
}

}  // namespace

// With the row sums r, the condition number is ‖D⁻¹·op(A)⁻¹·diag(r)‖∞: the 1-norm of that matrix's adjoint.
template <Scalar T>
RealOf<T> skeel_rcond(const System<T>& system, ColumnScaling<T> d, Work<T> work, Index& info) {
  const Index n = system.order();
  const Matrix<T> x(work.first, n, 1);
  RealOf<T>* sums = work.reals_apart(n);
  sum_rows(system.rows(), d, sums);

  Index* signs = nullptr;
  if constexpr (is_complex<T>) {
    // Row sums that are all 0 end the complex case before any solve, and `info` stays as the
    // caller set it.
    if (lapack::largest(n, [&](Index i) { return sums[i]; }) == 0) return 0;
  } else {
    signs = work.second;
  }
  const bool transposed = system.op != Op::none;
  auto weigh = [&] {
    for (Index i = 0; i < n; ++i) x(i, 0) *= sums[i];
  };
  // The factors of the adjoint apply in reverse order: D⁻¹, then the solve, then the row sums.
  // `apply_adjoint` runs the same steps backwards with the opposite solve.
  auto apply = [&] {
    unscale(d, x.col(0));
    info = system.solve(transposed ? Op::none : Op::adjoint, x);
    weigh();
  };
  auto apply_adjoint = [&] {
    weigh();
    info = system.solve(transposed ? Op::adjoint : Op::none, x);
    unscale(d, x.col(0));
  };
  // The first n elements of WORK are the shared vector and the next n belong to the estimator, so
  // a real WORK has room for the row sums only after 2n.
  const RealOf<T> estimate = lapack::estimate_norm(n, x.data(), work.first + n, signs, apply, apply_adjoint);
  return estimate == 0 ? 0 : 1 / estimate;
}

template <Scalar T>
RealOf<T> checked_rcond(std::string_view suffix, const System<T>& system, ColumnScaling<T> d, Work<T> work,
                        Index& info) {
  // The bandwidths come before the arrays in the argument list, so LDA is argument 4 of the
  // general routines but LDAB is argument 6 of the band ones.
  const Index n = system.order(), shift = system.traits().bandwidths;
  const bool band = system.kind == Kind::band;
  // The real Cholesky routine is the one case whose leading dimensions go unchecked.
  const bool checks_leading_dimensions = is_complex<T> || system.kind != Kind::definite;
  if (Index bad = first_illegal({{1, !system.legal_option()},
                                 {2, n < 0},
                                 {3, band && illegal_bandwidth<T>(system.a.below, n)},
                                 {4, band && illegal_bandwidth<T>(system.a.above, n)},
                                 {4 + shift, checks_leading_dimensions && system.illegal_lda()},
                                 {6 + shift, checks_leading_dimensions && system.illegal_ldaf()}})) {
    system.report("LA_", suffix, bad, info);
    return 0;
  }
  // INFO is cleared before the test of n, so an order of 0 returns 1 with INFO 0 and never reaches
  // the estimator.
  info = 0;
  return n == 0 ? 1 : skeel_rcond(system, d, work, info);
}

VORN_INSTANTIATE(skeel_rcond);
VORN_INSTANTIATE(checked_rcond);

}  // namespace vorn::xblas
