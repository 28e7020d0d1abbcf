// One tile's way of the kernel in place on a symmetric or Hermitian A of order four to seven from the left,
// read from its triangle: compiled apart, so that the code of the kernel in place stays as the compiler lays
// it out alone.
#include "blas/gemm/cgemm/in_place.h"

namespace vorn::blas::cgemm {

template <class Isa>
void small_mirrored_kernel(const Product<Complex32>& p, const Mirrored& s, Index shares) {
  using Kernel = InPlace<Isa>;
  if constexpr (Kernel::V::lanes == 8) {
    // Two blocks of four rows of the deepest order's steps and its completing one.
    constexpr Index most = 7, ks = most + 1, blocks = 2;
    alignas(32) float a[blocks * 2 * ks * Kernel::Quad::lanes];
    auto pack = [&]<int Order>(std::integral_constant<int, Order>) {
      if (s.conjugate_mirror) {
        s.lower ? Kernel::template pack_small_mirrored<Order, true, true>(p.alpha, s, a)
                : Kernel::template pack_small_mirrored<Order, false, true>(p.alpha, s, a);
      } else {
        s.lower ? Kernel::template pack_small_mirrored<Order, true, false>(p.alpha, s, a)
                : Kernel::template pack_small_mirrored<Order, false, false>(p.alpha, s, a);
      }
    };
    // A call of one tile's way after each order's pack: from one call, the compiler took it in line and its
    // columns out of line, which then read their operands back from memory (`CSYMM('L','L', 5,4, ...)` 70
    // ns so, against 63 with the square written out).
    if (p.k() == 4) {
      pack(std::integral_constant<int, 4>{});
      return Kernel::template one_tile<false>(p, static_cast<const float*>(a));
    }
    if (p.k() == 5) {
      pack(std::integral_constant<int, 5>{});
      return Kernel::template one_tile<false>(p, static_cast<const float*>(a));
    }
    if (p.k() == 7) {
      pack(std::integral_constant<int, 7>{});
      return Kernel::template one_tile<false>(p, static_cast<const float*>(a));
    }
    pack(std::integral_constant<int, 6>{});
    Kernel::template one_tile<false>(p, static_cast<const float*>(a));
  } else {
    Kernel::run_mirrored(p, s, shares);
  }
}
VORN_INSTANTIATE_FOR(small_mirrored_kernel, Target);

}  // namespace vorn::blas::cgemm
