// One tile's way of the kernel in place on a symmetric or Hermitian A read from its triangle: compiled apart,
// so that the code of the kernel in place stays as the compiler lays it out alone.
#include "blas/gemm/cgemm/in_place.h"

namespace vorn::blas::cgemm {

template <class Isa>
bool mirrored_tile_kernel(const Product<Complex32>& p, const Mirrored& s) {
  if constexpr (InPlace<Isa>::V::lanes == 8) {
    // The ways that `in_place_kernel` takes before one tile's are for one or two columns, or one row.
    const Index m = p.m(), n = p.n(), k = p.k();
    if (n > 2 && m > 1 && InPlace<Isa>::one_tile_takes(m, n, k, tile_size()) &&
        InPlace<Isa>::crowded_pairs(p) == 0) {
      InPlace<Isa>::template one_tile<false>(p, &s);
      return true;
    }
  }
  return false;
}
VORN_INSTANTIATE_FOR(mirrored_tile_kernel, Target);

}  // namespace vorn::blas::cgemm
