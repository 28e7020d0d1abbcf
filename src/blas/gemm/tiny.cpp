#include "blas/gemm/tiny.h"

#include <bit>
#include <cstdint>

#include "blas/gemm/plan.h"
#include "frame/opaque.h"

namespace vorn::blas::real_gemm {

// A tiny product is shorter than the small path's kernels, which send it the thin way.
static_assert(tiny_order < SmallShape::least_height);
static_assert(tiny_order * tiny_order * tiny_depth <= least_parthresh<float> &&
                  tiny_order * tiny_order * tiny_depth <= least_parthresh<double>,
              "no class divides a tiny product of few columns among threads");
static_assert(tiny_order < lines_read_together && tiny_order < terms_in_a_block &&
                  tiny_order <= most_narrow_lines && tiny_depth <= thin_path.short_depth,
              "a tiny product is summed in order of depth on the thin path");

namespace {

/// The fewest columns beyond which the walk beside two sets may fall behind, and that of a transposed A, but
/// for two rows in single precision. Drained, beside two sets 21 to 32 columns ran at 0.6–0.95 of the one
/// walk's speed (`SGEMM` NN 2×26×1 with LDC 512 0.61, `DGEMM` NN 2×25×1 with LDC 256 0.6), where from 33
/// they gained (NN 3×36×1 with LDC 256 2.9 times as fast).
constexpr Index least_drained_two_set_columns = 32, least_drained_turned_columns = 64;

/// Whether the kernel's walk down the columns of `p`, whose row crowds `sets` sets, falls behind its stores.
/// It does where the kernel's work between the columns is too little to hold back the loads of C: with A as
/// it is stored or transposed, two rows in double precision to 7 steps and three to 4 (`DGEMM` NN 2×100×4
/// with LDC 256 600 ns, with 264 100; at 10 steps 260, as tight as its rows 256); in single precision, which
/// takes a step of an odd depth beyond one on its own, two or three rows of one, two or four steps, and two
/// of three (NN 3×100×3 with LDC 512 188 ns, as tight 187; 3×100×4 530 and 122). Beta 0, where C is not read,
/// the walk of three rows of one step in double precision, or of two in single, or two rows of two or three
/// steps, kept pace beside two sets more often than not and ran at 0.5–0.9 with the stores drained (`DGEMM`
/// NN 3×100×1 with LDC 256 0.47 of its speed, `SGEMM` NN 2×49×2 with LDC 512 0.5); beside one set the
/// walks of beta 0 fall behind beyond `least_drained_columns` (`DGEMM` NN 3×47×1 with LDC 512 2.4 times
/// as fast drained, `SGEMM` NN 2×56×1 with LDC 1024 2.7). A transposed A beside
/// `least_drained_turned_columns` or fewer, whose kernel is shorter, ran slower drained (`DGEMM` TN 2×49×3
/// with LDC 256 0.65 of its speed with beta 0, 0.81 with beta 0.5; TT 3×19×1 with LDC 512 0.43), but for two
/// rows in single precision (TT 2×56×1 with LDC 512 3.3 times as fast, TN 2×50×7 with LDC 1024 3.2).
template <Real T>
bool falls_behind(const Product<T>& p, Index sets) {
  const Index m = p.m(), k = p.k();
  const bool reads_c = p.beta != T{0};
  if (sets == 1) return true;
  if constexpr (is_single<T>) {
    if (k > 4) return false;
    if (k == 3) return reads_c && m == 2;
    return reads_c || k == 4 || (m == 2 && k == 1);
  } else {
    if (k > (m == 2 ? 7 : 4)) return false;
    return reads_c || m == 2 || k > 1;
  }
}

}  // namespace

/// The most rows and depth of a tiny product whose walk down C's columns may fall behind: with more steps
/// the kernel's work holds the loads back (`DGEMM` NN 2×100×10 with LDC 256 260 ns, as tight 256).
constexpr Index most_drained_rows = 3, most_drained_depth = 7;

template <Real T>
void gemm_tiny_beside_spaced_columns(TinyCall<T>* kernel, const Product<T>& p) {
  static_assert(std::has_single_bit(std::uint64_t(spaced_tiny_columns<T>)));
  // The few columns that keep the one walk are told first, from masks: beside two sets, where LDC is an odd
  // multiple, the tests below cost 60 instructions a call, 1–3 ns (`DGEMM` NT 2×21×1 with LDC 256 20 ns).
  const bool two_sets = (p.c.ld() & spaced_tiny_columns<T>) != 0;
  if ((two_sets && p.n() <= least_drained_two_set_columns) ||
      (p.n() <= least_drained_turned_columns && p.a.is_transposed() && !(is_single<T> && p.m() == 2)))
    return kernel(p);
  const Index sets = thin_path.row_sets<T>(p.c.ld());
  if (p.m() < 2 || p.m() > most_drained_rows || p.k() > most_drained_depth || sets == 0 || sets > 2 ||
      !thin_path.crowds_sets<T>(p.n(), p.c.ld()) || !falls_behind(p, sets))
    return kernel(p);
  const Index stretch = thin_path.row_stretch<T>(p.n(), p.c.ld());
  for (Range cols : chunks(p.n(), stretch, false)) {
    kernel(p.block({0, p.m()}, cols));
    drain_stores();
  }
}
template void gemm_tiny_beside_spaced_columns(TinyCall<float>*, const Product<float>&);
template void gemm_tiny_beside_spaced_columns(TinyCall<double>*, const Product<double>&);

}  // namespace vorn::blas::real_gemm
