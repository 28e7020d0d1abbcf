// The solve with a Cholesky factor.
#include "lapack/factor/factor.h"
#include "lapack/factor/sides.h"
#include "lapack/solve/solve.h"

namespace vorn::lapack {

template <Scalar T>
void potrs(Uplo uplo, InMatrix<T> factor, Matrix<T> b, const SolvePlan& plan) {
  if (b.empty()) return;
  // Columns are independent, so a thread's share can go through both solves without waiting for
  // the others.
  Sides<T>{b, plan}.run([&](const Sides<T>& x) {
    // For A = Uᴴ·U the solve with Uᴴ comes first, for L·Lᴴ that with L.
    for (Op op : cholesky_solves(uplo)) x.solve(uplo, Diag::non_unit, {factor, op});
  });
}

VORN_INSTANTIATE(potrs);

}  // namespace vorn::lapack
