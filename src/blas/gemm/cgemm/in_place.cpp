// The kernel in place, and which of its ways takes a product.
#include "blas/gemm/cgemm/in_place.h"

namespace vorn::blas::cgemm {

template <class Isa>
void in_place_kernel(const Product<Complex32>& p, Index shares) {
  if constexpr (InPlace<Isa>::V::lanes == 8) {
    // One step goes down the columns of C where it lies, but for one to three rows beside a C whose columns
    // crowd the first-level cache, whose lines one tile's way takes a pair of columns at a time. With beta
    // zero beside two sets, where the pairs are not taken, each column's lines go once: along C's rows, one
    // to three rows took every column's line from the second-level cache again for each row or two
    // (`CGEMM('T','N', 3,86,1, ..., 0.0, C,256)` 694–713 ns so and 189 down the columns, `('N','N',
    // 1,100,1, ...)` 440–444 and 153–166).
    if (p.k() == 1) {
      // With its stores held apart (held_stores.h), so that the kernel without them compiles as it did alone:
      // with both in one, tight calls ran at 0.82–0.88 of their time (`('N','T', 4,82,1, ..., C,4)` 90 → 109
      // ns).
      const bool held = stores_held(p);
      auto one_step = [&](bool crowded) {
        held ? held_one_step_kernel<Isa>(p, crowded) : one_step_kernel<Isa>(p, crowded);
      };
      if (InPlace<Isa>::zero_beside_two_sets(p)) return one_step(true);
      const bool crowded = InPlace<Isa>::crowded_pairs(p) > 0;
      if (p.m() >= 4 || !crowded) return one_step(crowded);
    }
    const Index u = tile_size();
    if (few_columns_takes(p, u)) return few_columns_kernel<Isa>(p, u);
    if (along_depth_takes(p, u)) return along_depth_kernel<Isa>(p, shares);
    const Index m = p.m(), n = p.n(), k = p.k();
    if (InPlace<Isa>::one_tile_takes(m, n, k, u)) {
      if (!p.a.is_transposed() && InPlace<Isa>::formed_takes(m, n, k)) return formed_tile_kernel<Isa>(p);
      const Index pairs = InPlace<Isa>::crowded_tile_pairs(p);
      // Not for a register of rows or more, whose column the compiler took out of line in the ways that hold
      // their stores (`CGEMM('N','C', 8,31,3, ..., C,512)` 2,901 → 3,534 instructions a call).
      const bool held = m < InPlace<Isa>::V::lanes && stores_held(p);
      if (pairs == 0)
        return held ? held_tile_kernel<Isa>(p, false) : InPlace<Isa>::template one_tile<false>(p);
      if (InPlace<Isa>::blocks_in_turn(p, pairs)) return tile_in_turn_kernel<Isa>(p);
      return held ? held_tile_kernel<Isa>(p, true) : InPlace<Isa>::template one_tile<false, true>(p);
    }
  }
  if (p.k() == 1 && p.m() >= InPlace<Isa>::Quad::lanes) return InPlace<Isa>::one_step(p, shares);
  InPlace<Isa>::run(p, shares);
}
VORN_INSTANTIATE_FOR(in_place_kernel, Target);

}  // namespace vorn::blas::cgemm
