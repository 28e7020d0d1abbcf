// The solve with the LU factors of a dense matrix.
#include "lapack/factor/factor.h"
#include "lapack/factor/sides.h"

namespace vorn::lapack {

template <Scalar T>
void getrs(Op op, InMatrix<T> lu, const Index* ipiv, Matrix<T> b, const SolvePlan& plan) {
  if (b.empty()) return;
  const Range steps{0, b.rows()};
  Sides<T>{b, plan}.run([&](const Sides<T>& x) {
    if (op == Op::none) {
      // Here all the interchanges can precede the solve with L, because its columns already carry
      // the later ones. The transposed solve runs the factors in the opposite order and so undoes
      // the interchanges at the end, from the last back.
      x.for_each_share([&](const Sides<T>& share) { laswpf(share.b, ipiv, steps, plan.swap_mode); });
      x.solve(Uplo::lower, Diag::unit, lu);
      x.solve(Uplo::upper, Diag::non_unit, lu);
    } else {
      x.solve(Uplo::upper, Diag::non_unit, {lu, op});
      x.solve(Uplo::lower, Diag::unit, {lu, op});
      x.for_each_share([&](const Sides<T>& share) { laswpb(share.b, ipiv, steps, plan.swap_mode); });
    }
  });
}

VORN_INSTANTIATE(getrs);

}  // namespace vorn::lapack
