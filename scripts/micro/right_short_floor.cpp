// What bounds CHEMM and CSYMM from the right, which run across the rows of C: each element is summed as the
// tiles of the product made turned sum it. By an A of an order below a tile's, those tiles, short in their
// rows and their depth, add every product unfused. A step of four elements in a register of eight reals is
// two products by the step's factor, its real and its imaginary part, and two additions to the sums. For each
// shape it times each library's CHEMM('R','L', M,N, ...) (alpha 1, beta 1/2, and in brackets beta 1, where
// another library may leave its pass over C out), and beside them two loops of
// AVX over those steps alone, sixteen rows at a time and only whole sixteens, from B as it lies and A written
// out: `unfused` makes the call's operations, and `fused` the same products with fused multiply-adds.
// Neither scales C by beta, forms an element's total from its sums or copies it back through a product by
// one, nor takes the last rows of a column, so each is less than a call must do.
//
// By an A of a tile's order or more, the fused tiles begin afresh every 32 steps of the depth, from the
// element that the tile before leaves, with their first products rounded apart and their sums over the even
// and the odd steps joined into the element. The two loops then take four rows in a register by three
// columns, with fused multiply-adds, each step's factor loaded once into each pair of lanes as the call loads
// it: `tiles` begins afresh every 32 steps as the call does, `one tile` begins once and joins its sums once,
// at the end of the depth. Neither scales C by beta, copies an element back through a product by one, nor
// takes the rows past the last whole four or the columns past the last whole three; what `tiles` takes
// beyond `one tile` is what the rounding of the tiles costs the call.
//
//     cmake --build build --target script_right_short_floor
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 3 build/scripts/right_short_floor
//         build/libvorn.so [OTHER.so]... [M N]...
//
// Without shapes it takes 68 by 3, 53 by 9, 125 by 15, 40 by 31, 44 by 46, 64 by 64, 124 by 78, 95 by 83 and
// 40 by 100. It prints nanoseconds a call.
//
// One pinned core, OpenBLAS on its AVX2 kernels, this library and OpenBLAS by a beta of 1/2 (and of 1): 91 by
// 7 598 (588) and 778 (428), unfused 390 over 80 of the 91 rows; 108 by 31 8,567 (8,536) and 9,059 (7,108),
// unfused 6,734; 84 by 42 11,429 (11,509) and 11,718 (9,795), tiles 9,810; 123 by 68 41,255 (41,085) and
// 41,592 (37,339), tiles 35,741. By a beta of 1 OpenBLAS leaves its pass over C out, which took it 350 ns at
// 91 by 7 and 1.9 µs at 84 by 42, and its whole call takes about as long as the loops of the steps alone;
// this library's call, whose beta·C, totals and copy back through a product by one each element's operations
// take beside the steps whatever beta is, 1.17–1.5 times as long as those loops.
#include <immintrin.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <vector>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

using C = std::complex<float>;

/// The steps of the product C·(A written out) down each column of C, four rows at a time in a register of
/// eight reals, four registers of rows side by side; `Fused` chooses the operations. The sums go to `out`.
template <bool Fused>
void steps(const std::vector<C>& b, const std::vector<C>& a, Int m, Int n, C* out) {
  for (Int j = 0; j < n; ++j)
    for (Int i = 0; i + 16 <= m; i += 16) {
      __m256 re[4], im[4];
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r) re[r] = im[r] = _mm256_setzero_ps();
      for (Int k = 0; k < n; ++k) {
        const float* factor = reinterpret_cast<const float*>(&a[k + j * n]);
        const __m256 xr = _mm256_broadcast_ss(factor), xi = _mm256_broadcast_ss(factor + 1);
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
          const __m256 y = _mm256_loadu_ps(reinterpret_cast<const float*>(&b[i + 4 * r + k * m]));
          if constexpr (Fused) {
            re[r] = _mm256_fmadd_ps(xr, y, re[r]), im[r] = _mm256_fmadd_ps(xi, y, im[r]);
          } else {
            re[r] = _mm256_add_ps(_mm256_mul_ps(xr, y), re[r]),
            im[r] = _mm256_add_ps(_mm256_mul_ps(xi, y), im[r]);
          }
        }
      }
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r)
        _mm256_storeu_ps(reinterpret_cast<float*>(out + 8 * r), _mm256_addsub_ps(re[r], im[r]));
    }
}

/// The steps of C·(A written out), three columns of C at a time and four rows in a register, each element's
/// sums beginning afresh every 32 steps if `Fold`, else once. The elements go to `out`.
template <bool Fold>
void tile_steps(const std::vector<C>& b, const std::vector<C>& a, Int m, Int n, C* out) {
  constexpr Int tile = 32;
  constexpr int odd_lanes = 0xaa, exchange = 0xb1;
  const __m256 minus_zeros = _mm256_set1_ps(-0.0F);
  auto at = [](const C& x) { return reinterpret_cast<const float*>(&x); };
  for (Int j = 0; j + 3 <= n; j += 3)
    for (Int i = 0; i + 4 <= m; i += 4) {
      __m256 element[3], ea[3], eb[3], oa[3], ob[3];
      for (auto& e : element) e = _mm256_setzero_ps();
      for (Int first = 0; first < n; first += Fold ? tile : n) {
        const Int end = std::min(n, first + (Fold ? tile : n));
        // The first products rounded, the element beside re·re and re·im.
        const __m256 y0 = _mm256_loadu_ps(at(b[i + first * m])),
                     y1 = _mm256_loadu_ps(at(b[i + (first + 1) * m]));
        const __m256 x0 = _mm256_permute_ps(y0, exchange), x1 = _mm256_permute_ps(y1, exchange);
#pragma GCC unroll 3
        for (int w = 0; w < 3; ++w) {
          const __m256 f0 = _mm256_castpd_ps(
                           _mm256_broadcast_sd(reinterpret_cast<const double*>(&a[first + (j + w) * n]))),
                       f1 = _mm256_castpd_ps(
                           _mm256_broadcast_sd(reinterpret_cast<const double*>(&a[first + 1 + (j + w) * n])));
          ea[w] = _mm256_add_ps(_mm256_mul_ps(f0, y0), _mm256_blend_ps(element[w], minus_zeros, odd_lanes));
          eb[w] =
              _mm256_add_ps(_mm256_mul_ps(f0, x0),
                            _mm256_blend_ps(_mm256_permute_ps(element[w], exchange), minus_zeros, odd_lanes));
          oa[w] = _mm256_mul_ps(f1, y1), ob[w] = _mm256_mul_ps(f1, x1);
        }
        Int k = first + 2;
        auto take = [&](Int step, __m256(&sa)[3], __m256(&sb)[3]) {
          const __m256 y = _mm256_loadu_ps(at(b[i + step * m])), x = _mm256_permute_ps(y, exchange);
#pragma GCC unroll 3
          for (int w = 0; w < 3; ++w) {
            const __m256 f = _mm256_castpd_ps(
                _mm256_broadcast_sd(reinterpret_cast<const double*>(&a[step + (j + w) * n])));
            sa[w] = _mm256_fmadd_ps(f, y, sa[w]), sb[w] = _mm256_fmadd_ps(f, x, sb[w]);
          }
        };
        for (; k + 1 < end; k += 2) take(k, ea, eb), take(k + 1, oa, ob);
        if (k < end) take(k, ea, eb);
#pragma GCC unroll 3
        for (int w = 0; w < 3; ++w) {
          const __m256 rr = _mm256_add_ps(ea[w], oa[w]),
                       ri = _mm256_add_ps(_mm256_add_ps(eb[w], _mm256_permute_ps(eb[w], exchange)),
                                          _mm256_add_ps(ob[w], _mm256_permute_ps(ob[w], exchange)));
          element[w] = _mm256_blend_ps(_mm256_sub_ps(rr, _mm256_permute_ps(rr, exchange)), ri, odd_lanes);
        }
      }
#pragma GCC unroll 3
      for (int w = 0; w < 3; ++w) _mm256_storeu_ps(reinterpret_cast<float*>(out + 4 * w), element[w]);
    }
}

void shape(const std::vector<Library>& libraries, const std::vector<std::string>& names, Int m, Int n) {
  std::vector<C> a(n * n), b(m * n), c(m * n), kept(m * n, C(0.5F));
  for (Int i = 0; i < n * n; ++i) a[i] = C(1.0F / float(2 + i % 5), -1.0F / float(3 + i % 7));
  for (Int i = 0; i < m * n; ++i) b[i] = C(1.0F / float(3 + i % 4), 1.0F / float(2 + i % 9));
  const C alpha(1);
  std::printf("chemm R %3ld by %3ld:", long(m), long(n));
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    auto* hemm = libraries[l].find<Symm<C>>("chemm_");
    double s[2];
    for (int one = 0; one < 2; ++one) {
      const C beta(one ? 1.0F : 0.5F);
      s[one] = best_of_batches(
          [&] {
            c = kept;
            hemm("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &m, 1, 1);
          },
          0.05);
    }
    std::printf(" %s %7.0f (%7.0f)", names[l].c_str(), s[0] * 1e9, s[1] * 1e9);
  }
  std::vector<C> out(32);
  if (n >= 32) {
    const double tiles = best_of_batches([&] { tile_steps<true>(b, a, m, n, out.data()); }, 0.05),
                 one_tile = best_of_batches([&] { tile_steps<false>(b, a, m, n, out.data()); }, 0.05);
    std::printf("  tiles %7.0f  one tile %7.0f ns\n", tiles * 1e9, one_tile * 1e9);
    return;
  }
  const double unfused = best_of_batches([&] { steps<false>(b, a, m, n, out.data()); }, 0.05),
               fused = best_of_batches([&] { steps<true>(b, a, m, n, out.data()); }, 0.05);
  std::printf("  unfused %7.0f  fused %7.0f ns\n", unfused * 1e9, fused * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  auto [libraries, names, sizes] = libraries_and_orders(
      argc, argv, {68, 3, 53, 9, 125, 15, 40, 31, 44, 46, 64, 64, 124, 78, 95, 83, 40, 100});
  if (libraries.empty()) return 2;
  for (std::size_t s = 0; s + 1 < sizes.size(); s += 2) shape(libraries, names, sizes[s], sizes[s + 1]);
  return 0;
}
