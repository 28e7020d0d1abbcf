// One tile's way of the kernel in place with its stores of C held (held_stores.h), beside columns that
// `crowded_tile_pairs` takes a pair at a time or not: compiled apart, so that the code of the kernel in
// place stays as the compiler lays it out alone.
#include "blas/gemm/cgemm/in_place.h"

namespace vorn::blas::cgemm {

template <class Isa>
void held_tile_kernel(const Product<Complex32>& p, bool crowded) {
  if constexpr (InPlace<Isa>::V::lanes == 8)
    crowded ? InPlace<Isa>::template one_tile<false, true, false, true>(p)
            : InPlace<Isa>::template one_tile<false, false, false, true>(p);
}
VORN_INSTANTIATE_FOR(held_tile_kernel, Target);

}  // namespace vorn::blas::cgemm
