// What bounds CHEMM and CSYMM from the right by an A of an order below a tile's, which run across the rows
// of C: each element is summed as the tiles of the product made turned sum it, and those tiles, short in
// their rows and their depth, add every product unfused. A step of four elements in a register of eight reals
// is two products by the step's factor, its real and its imaginary part, and two additions to the sums. For
// each shape it times each library's CHEMM('R','L', M,N, ...) (alpha 1, beta 1/2), and beside them two loops
// of AVX over those steps alone, sixteen rows at a time and only whole sixteens, from B as it lies and A
// written out: `unfused` makes the call's operations, and `fused` the same products with fused multiply-adds.
// Neither scales C by beta, forms an element's total from its sums or copies it back through a product by
// one, nor takes the last rows of a column, so each is less than a call must do.
//
//     cmake --build build --target script_right_short_floor
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 3 build/scripts/right_short_floor
//         build/libvorn.so [OTHER.so]... [M N]...
//
// Without shapes it takes 68 by 3, 53 by 9, 125 by 15 and 40 by 31. It prints nanoseconds a call.
#include <immintrin.h>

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

void shape(const std::vector<Library>& libraries, const std::vector<std::string>& names, Int m, Int n) {
  std::vector<C> a(n * n), b(m * n), c(m * n), kept(m * n, C(0.5F));
  for (Int i = 0; i < n * n; ++i) a[i] = C(1.0F / float(2 + i % 5), -1.0F / float(3 + i % 7));
  for (Int i = 0; i < m * n; ++i) b[i] = C(1.0F / float(3 + i % 4), 1.0F / float(2 + i % 9));
  const C alpha(1), beta(0.5F);
  std::printf("chemm R %3ld by %2ld:", long(m), long(n));
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    auto* hemm = libraries[l].find<Symm<C>>("chemm_");
    const double s = best_of_batches(
        [&] {
          c = kept;
          hemm("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &m, 1, 1);
        },
        0.05);
    std::printf(" %s %7.0f", names[l].c_str(), s * 1e9);
  }
  std::vector<C> out(32);
  const double unfused = best_of_batches([&] { steps<false>(b, a, m, n, out.data()); }, 0.05),
               fused = best_of_batches([&] { steps<true>(b, a, m, n, out.data()); }, 0.05);
  std::printf("  unfused %7.0f  fused %7.0f ns\n", unfused * 1e9, fused * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  auto [libraries, names, sizes] = libraries_and_orders(argc, argv, {68, 3, 53, 9, 125, 15, 40, 31});
  if (libraries.empty()) return 2;
  for (std::size_t s = 0; s + 1 < sizes.size(); s += 2) shape(libraries, names, sizes[s], sizes[s + 1]);
  return 0;
}
