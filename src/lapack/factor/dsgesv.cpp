// DSGESV: a double-precision solution, refined from single-precision factors wherever those suffice.
#include "blas/blas.h"
#include "f77/auxiliary.h"
#include "f77/blas1.h"
#include "f77/general.h"
#include "f77/norms.h"
#include "frame/errors.h"
#include "frame/workspace.h"
#include "lapack/factor/entries.h"
#include "lapack/factor/factor.h"

namespace vorn::lapack {
namespace {

constexpr Index most_steps = 30;

// The values of ITER that give the reason for working in double precision.
constexpr Index no_workspace = -1, out_of_range = -2, ill_conditioned = -3, not_converged = -most_steps - 1;

/// False if an element is too large.
bool narrow(Matrix<const double> from, Matrix<float> to) {
  Index overflowed = 0;
  f77::lag2s(to.rows(), to.cols(), from.data(), from.ld(), to.data(), to.ld(), overflowed);
  return overflowed == 0;
}

/// False if an element is not finite.
bool widen(Matrix<const float> from, Matrix<double> to) {
  for (Index j = 0; j < to.cols(); ++j)
    for (Index i = 0; i < to.rows(); ++i) {
      if (!is_finite(from(i, j))) return false;
      to(i, j) = from(i, j);
    }
  return true;
}

/// 0 if the factors are fit to refine with, or else the reason why not.
Index judge_condition(Matrix<const float> lu, double norm) {
  const Index n = lu.rows();
  Workspace<float> work(4 * n);
  Workspace<Index> iwork(n);
  if (!work || !iwork) return no_workspace;
  float rcond = 0;
  Index info = 0;
  f77::gecon('I', n, lu.data(), lu.ld(), float(norm), rcond, work.data(), iwork.data(), info);
  return rcond <= unit_roundoff<float> ? ill_conditioned : 0;
}

bool converged(Matrix<const double> x, Matrix<const double> residual, double tolerance) {
  auto largest = [](Vector<const double> v) { return std::abs(v[f77::iamax(v.size(), v.data(), 1) - 1]); };
  for (Index j = 0; j < x.cols(); ++j)
    if (largest(residual.col(j)) > largest(x.col(j)) * tolerance) return false;
  return true;
}

/// Returns ITER: the steps of refinement that X took, or the negative reason why there is no X.
Index solve_mixed(Matrix<const double> a, Index* ipiv, Matrix<const double> b, Matrix<double> x, double* work,
                  float* swork) {
  const Index n = a.rows();
  const Matrix<double> r(work, n, b.cols());
  const Matrix<float> lu(swork, n, n), sides(swork + n * n, n, b.cols());
  // The norm needs n row sums, for which WORK has no room when there are no right-hand sides.
  Workspace<double> row_sums;
  if (r.empty() && !row_sums.reserve(n)) return no_workspace;
  const double norm = f77::lange('I', n, n, a.data(), a.ld(), r.empty() ? row_sums.data() : work);
  const double tolerance = unit_roundoff<double> * norm * std::sqrt(double(n));
  auto solve_sides_into = [&](Matrix<double> solution) {
    getrs(Op::none, lu, ipiv, sides, solve_plan<float>(n, b.cols()));
    return widen(sides, solution);
  };

  if (!narrow(b, sides) || !narrow(a, lu)) return out_of_range;
  if (getrf(lu, ipiv) != 0) return ill_conditioned;
  if (!solve_sides_into(x)) return out_of_range;
  if (Index reason = judge_condition(lu, norm)) return reason;
  for (Index step = 0;; ++step) {
    copy(b, r);
    blas::gemm(-1.0, a, x, 1.0, r);
    if (converged(x, r, tolerance)) return step;
    if (step == most_steps) return not_converged;
    if (!narrow(r, sides) || !solve_sides_into(r)) return out_of_range;
    for (Index j = 0; j < x.cols(); ++j) blas::axpy(1.0, r.col(j), x.col(j));
  }
}

}  // namespace

void entry::dsgesv(Index n, Index nrhs, double* a, Index lda, Index* ipiv, const double* b, Index ldb,
                   double* x, Index ldx, double* work, float* swork, Index& iter, Index& info) {
  iter = 0;
  if (Index bad = first_illegal(
          {{1, n < 0}, {2, nrhs < 0}, {4, lda < max(1, n)}, {7, ldb < max(1, n)}, {9, ldx < max(1, n)}}))
    return report<double>("SGESV", bad, info);
  info = 0;
  if (n == 0) return;

  const Matrix matrix{a, n, n, lda}, solution{x, n, nrhs, ldx};
  const Matrix sides{b, n, nrhs, ldb};
  iter = solve_mixed(matrix, ipiv, sides, solution, work, swork);
  if (iter >= 0) return;
  info = lapack::getrf(matrix, ipiv);
  if (info != 0) return;
  copy(sides, solution);
  lapack::getrs(Op::none, matrix, ipiv, solution, solve_plan<double>(n, nrhs));
}

}  // namespace vorn::lapack
