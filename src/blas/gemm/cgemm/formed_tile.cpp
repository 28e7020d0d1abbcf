// One tile's way of the kernel in place with alpha·A formed in registers.
#include "blas/gemm/cgemm/in_place.h"

namespace vorn::blas::cgemm {

template <class Isa>
void formed_tile_kernel(const Product<Complex32>& p) {
  if constexpr (InPlace<Isa>::V::lanes == 8) InPlace<Isa>::template one_tile<true>(p);
}
VORN_INSTANTIATE_FOR(formed_tile_kernel, Target);

}  // namespace vorn::blas::cgemm
