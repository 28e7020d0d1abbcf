// One tile's way of the kernel in place with its two blocks of rows in turn beside each pair of crowded
// columns: compiled apart, so that the code of the kernel in place stays as the compiler lays it out alone.
#include "blas/gemm/cgemm/in_place.h"

namespace vorn::blas::cgemm {

template <class Isa>
void tile_in_turn_kernel(const Product<Complex32>& p) {
  if constexpr (InPlace<Isa>::V::lanes == 8) InPlace<Isa>::template one_tile<false, true, true>(p);
}
VORN_INSTANTIATE_FOR(tile_in_turn_kernel, Target);

}  // namespace vorn::blas::cgemm
