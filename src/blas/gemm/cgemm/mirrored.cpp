// The kernel in place on A packed from its triangle, apart from the kernel in place itself, whose code then
// lies as it does without it.
#include "blas/gemm/cgemm/in_place.h"

namespace vorn::blas::cgemm {

namespace {

/// Eight rows of alpha·S from row `first`, as `pack_mirrored` leaves them, with the operations that it gives
/// each element: the steps beside the block on the diagonal straight down the columns of the triangle, or
/// turned from its rows four steps by eight rows at a time, each element moved whole as a pair of reals, and
/// the last one to three steps gathered. Through `pack_a`, a block's steps on either side went in calls of
/// their own, each with a product made for it, and those past a multiple of four by registers of four rows.
template <class Isa>
void pack_eight_mirrored(const Product<Complex32>& p, const Mirrored& s, Index first, Index ks, float* to) {
  using K = InPlace<Isa>;
  using V = typename K::V;
  using P = typename K::template Parts<V>;
  constexpr Index rows = V::lanes;
  const Index order = p.k(), end = first + rows, lda = s.a.ld();
  const Complex32* a = s.a.data();
  const V ar = V::splat(p.alpha.re), minus_ai = V::splat(p.alpha.im * -1.0F),
          plus_ai = V::splat(p.alpha.im * 1.0F);
  auto put = [&](Index k, P x, auto conjugate) VORN_INLINE_LAMBDA {
    if constexpr (conjugate) x.im = -x.im;
    float* at = to + 2 * k * rows;
    (x.re * ar + x.im * minus_ai).store(at);
    (x.im * ar + x.re * plus_ai).store(at + rows);
  };
  // Each way with its conjugation known, chosen once.
  auto conjugated = [](bool conjugate, const auto& way)
                        VORN_INLINE_LAMBDA { conjugate ? way(std::true_type{}) : way(std::false_type{}); };
  // Step k of the rows down column k of the triangle.
  auto straight = [&](Range steps) VORN_INLINE_LAMBDA {
    conjugated(s.conjugate_stored, [&](auto conjugate) VORN_INLINE_LAMBDA {
      for (Index k = steps.first; k < steps.end; ++k) put(k, P::load(a + first + k * lda), conjugate);
    });
  };
  // Step k of row i along row k of the triangle, at a[k + i·lda]: each row's steps read in fours, as pairs
  // of reals, and turned four rows by four steps.
  auto turned = [&](Range steps) VORN_INLINE_LAMBDA {
    const Complex32* row = a + first * lda;
    auto turn = [](const __m256d* c, __m256d* r) VORN_INLINE_LAMBDA {
      const __m256d t0 = _mm256_unpacklo_pd(c[0], c[1]), t1 = _mm256_unpackhi_pd(c[0], c[1]),
                    t2 = _mm256_unpacklo_pd(c[2], c[3]), t3 = _mm256_unpackhi_pd(c[2], c[3]);
      r[0] = _mm256_permute2f128_pd(t0, t2, 0x20), r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
      r[2] = _mm256_permute2f128_pd(t0, t2, 0x31), r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    };
    conjugated(s.conjugate_mirror, [&](auto conjugate) VORN_INLINE_LAMBDA {
      // Four steps from k of the eight rows.
      auto four = [&](Index k) VORN_INLINE_LAMBDA {
        __m256d c[8], low[4], high[4];
        unrolled<8>([&](auto i) VORN_INLINE_LAMBDA {
          c[i] = _mm256_loadu_pd(reinterpret_cast<const double*>(row + k + i * lda));
        });
        turn(c, low), turn(c + 4, high);
        unrolled<4>([&](auto q) VORN_INLINE_LAMBDA {
          put(k + q, P::of(V{_mm256_castpd_ps(low[q])}, V{_mm256_castpd_ps(high[q])}), conjugate);
        });
      };
      Index k = steps.first;
      for (; k + 4 <= steps.end; k += 4) four(k);
      for (; k < steps.end; ++k) put(k, P::gather(row + k, lda, rows), conjugate);
    });
  };
  // Steps before `first` lie below the rows, steps from `end` above them.
  const Range before{0, first}, after{end, order};
  s.lower ? straight(before) : turned(before);
  K::template diagonal_block<V>(p.alpha, s, first, end, to + 2 * first * rows);
  s.lower ? turned(after) : straight(after);
  // The step that completes an odd depth.
  if (order < ks) std::fill_n(to + 2 * order * rows, 2 * rows, 0.0F);
}

}  // namespace

template <class Isa>
void mirrored_kernel(const Product<Complex32>& p, const Mirrored& s, Index shares) {
  using K = InPlace<Isa>;
  if constexpr (Isa::fused && K::V::lanes == 8) {
    K::by_blocks(p, shares, [&](auto width, Index first, Index end, Index ks, float* to) VORN_INLINE_LAMBDA {
      using W = typename decltype(width)::type;
      if constexpr (W::lanes == K::V::lanes) {
        pack_eight_mirrored<Isa>(p, s, first, ks, to);
      } else {
        K::template pack_mirrored<W>(p, s, first, end, ks, to);
      }
    });
  } else {
    K::run_mirrored(p, s, shares);
  }
}
VORN_INSTANTIATE_FOR(mirrored_kernel, Target);

}  // namespace vorn::blas::cgemm
