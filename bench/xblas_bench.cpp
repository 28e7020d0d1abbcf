// The extra-precise product against a scalar loop, and the expert driver against the plain one.
#include "../tests/xblas/scalar_product.h"
#include "f77/extra_precise.h"
#include "f77/general.h"
#include "harness.h"
#include "xblas/product.h"

namespace vorn::bench {
namespace {

constexpr Index n = 1000;

Job residual_job(Op op, bool scalar_loop) {
  // `y` is not reset between runs: each run subtracts op(A)·x from what the last one left. The
  // values change, the amount of work does not.
  Array<double> a = random_array<double>(n * n), x = random_array<double>(n, 2), y = zeros<double>(n);
  auto in_lanes = [=] {
    xblas::gemv_x<double>(xblas::by_columns_code, xblas::code_of(op), n, n, a.get(), n,
                          {-1, x.get(), nullptr, 1, 1, y.get(), 1, xblas::Precision::extra});
  };
  auto one_by_one = [=] {
    using Sum = test::ModelSum<double, test::Wide>;
    // Applying `op` through the operand lets one loop serve both shapes, always taking row i of
    // op(A).
    const Operand<double> op_a = operand(op, a.get(), n, n, n);
    for (Index i = 0; i < n; ++i) {
      Sum sum = Sum::dot(
          n, [&](Index j) { return op_a(i, j); }, [&](Index j) { return x[j]; });
      // The negated sum and y[i] are added in the wide format and rounded to double once, at the
      // end. Rounding the sum first would lose the extra precision that this loop stands for.
      y[i] = (sum * -1 + Sum::product(1, y[i])).rounded();
    }
  };
  return {multiply_adds<double>(n * n), [=] { scalar_loop ? one_by_one() : in_lanes(); }};
}

Job solve_job(bool expert) {
  Array<double> a = random_array<double>(n * n), af = zeros<double>(n * n), b = random_array<double>(n, 2);
  Array<double> x = zeros<double>(n), scales = zeros<double>(2 * n), work = zeros<double>(4 * n);
  Array<Index> ipiv = zeros<Index>(n), iwork = zeros<Index>(n);
  auto run = [=] {
    Index info;
    if (!expert) return f77::gesv(n, 1, af.get(), n, ipiv.get(), x.get(), n, info);
    char equed = 'N';
    double rcond, growth, berr, normwise[3], componentwise[3];
    // Option 'E' has the driver equilibrate and factor the matrix itself. The row scales fill the
    // first n entries of `scales`, the column scales the next n. Three error bounds for one
    // right-hand side just fill the arrays of 3, and with a parameter count of 0 the null pointer
    // is not read.
    f77::gesvxx('E', 'N', n, 1, a.get(), n, af.get(), n, ipiv.get(), equed, &scales[0], &scales[n], b.get(),
                n, x.get(), n, rcond, growth, &berr, 3, normwise, componentwise, 0, nullptr, work.get(),
                iwork.get(), info);
  };
  // The plain driver leaves its factors in `af` and the solution in `x`, so both must be filled
  // again before it can solve the same system.
  auto reset = [=] {
    std::copy_n(a.get(), n * n, af.get());
    std::copy_n(b.get(), n, x.get());
  };
  // Both drivers are credited with the n³/3 multiply-adds of one LU factorisation, so the extra
  // work of the expert one shows as a lower rate.
  return {multiply_adds<double>(n * n * n / 3.0), run, reset};
}

const Cases cases([] {
  for (Op op : {Op::none, Op::transpose}) {
    const std::string shape = std::string("/") + letter(op) + "/1000";
    compare({"dgemv_x" + shape, 1, [=] { return residual_job(op, false); }},
            {"dgemv_x/scalar" + shape, 1, [=] { return residual_job(op, true); }}, 3);
  }
  for (int threads : {1, 8})
    compare({"dgesvxx/1000x1", threads, [] { return solve_job(true); }},
            {"dgesv/1000x1", threads, [] { return solve_job(false); }}, 1.0 / 6);
});

}  // namespace
}  // namespace vorn::bench
