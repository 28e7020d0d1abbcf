// Where the real product from the right by a short symmetric A runs down the columns of C.
#include "blas/level3/right_short.h"

#include "blas/gemm/plan.h"
#include "blas/gemm/small_kernel.h"
#include "frame/isa.h"

namespace vorn::blas::level3 {

template <Real T>
bool multiply_right_short(Uplo uplo, T alpha, Matrix<const T> a, Matrix<const T> b, T beta, Matrix<T> c) {
  using namespace real_gemm;
  const Index order = a.rows();
  if (order > most_right_short_order || c.empty() || alpha == T(0)) return false;
  const Extent size{c.rows(), order, order};
  // What fills the least tile and is too tall for the thin path's share of the small one is not thin: that
  // is told before the plan is.
  const DriverTraits& traits = processor().fma != 0 ? tuning<T>.fused : tuning<T>.unfused;
  if (size.m >= SmallShape::least_height && traits.least.within(size)) return false;
  const Engine<T> engine = real_gemm::engine<T>();
  if (threads_for(engine, size) != 1) return false;
  const Path path = gemm_blocks(engine, size).path;
  if (path != Path::thin && (path != Path::small || size.m >= SmallShape::least_height)) return false;
  // The thin path fuses as the multiply's engine does: never in single precision.
  auto run = [&]<class Isa>(Isa) { right_short_kernel<T, Isa>(uplo, alpha, a, b, beta, c); };
  if constexpr (is_single<T>) {
    with_unfused_isa(run);
  } else {
    with_best_isa(run);
  }
  return true;
}
VORN_INSTANTIATE_REAL(multiply_right_short);

}  // namespace vorn::blas::level3
