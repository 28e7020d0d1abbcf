// The kernel in place, and which of its ways takes a product.
#include "blas/gemm/cgemm/in_place.h"

namespace vorn::blas::cgemm {

template <class Isa>
void in_place_kernel(const Product<Complex32>& p, Index shares) {
  if constexpr (InPlace<Isa>::V::lanes == 8) {
    const Index u = tile_size();
    if (few_columns_takes(p, u)) return few_columns_kernel<Isa>(p, u);
    if (along_depth_takes(p, u)) return along_depth_kernel<Isa>(p, shares);
    const Index m = p.m(), n = p.n(), k = p.k();
    // Beside a tile's columns or more, fewer rows than a register go one tile's way too, but for one step
    // of four rows or more: every tile of such a product is short in its rows and its depth, so unfused on
    // any shares, and that way reads B where it lies, where the blocks pack it strip by strip (CGEMM NN of 1
    // to 7 rows by 32 to 120 columns, a depth below a tile, 0.74 of the time in the geometric mean).
    const bool few_rows = m < InPlace<Isa>::V::lanes && (k > 1 || m < InPlace<Isa>::Quad::lanes);
    if (k < u && (n < u ? m < u || InPlace<Isa>::one_tile_takes_rows(m, n, k) : few_rows) &&
        !InPlace<Isa>::one_step_takes(m, n, k) && !InPlace<Isa>::in_turn_takes(m, n, k)) {
      if (!p.a.is_transposed() && InPlace<Isa>::formed_takes(m, n, k)) return formed_tile_kernel<Isa>(p);
      return InPlace<Isa>::crowded_pairs(p) > 0 ? InPlace<Isa>::template one_tile<false, true>(p)
                                                : InPlace<Isa>::template one_tile<false>(p);
    }
  }
  if (p.k() == 1 && p.m() >= InPlace<Isa>::Quad::lanes) return InPlace<Isa>::one_step(p, shares);
  InPlace<Isa>::run(p, shares);
}
VORN_INSTANTIATE_FOR(in_place_kernel, Target);

template <class Isa>
void mirrored_kernel(const Product<Complex32>& p, const Mirrored& s, Index shares) {
  InPlace<Isa>::run_mirrored(p, s, shares);
}
VORN_INSTANTIATE_FOR(mirrored_kernel, Target);

}  // namespace vorn::blas::cgemm
