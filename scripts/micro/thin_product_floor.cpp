// What a single-complex product of depth one with beta one costs at least, with the operations that the
// tiles fix for each element of C, against the same update with those that a free order would take. It
// times, on an M by N by 1 product in the first-level cache, CGEMM of each library named, and two loops of
// AVX over columns of C: `fixed` does for each element what the library's kernel in place does (C parted
// into real and imaginary lanes; C times beta as the copy into a C tile forms it, with beta's real part of
// one left out; the four rounded products, C added to re·re and re·im, re = P - Q and im = R + S; the +0 of
// the step that completes an odd depth; the product by one of the copy out), and `free` adds a·b to C as it
// lies with a fused multiply-add, a product and an alternating addition for four elements; `side by side`
// does the operations of `fixed` with the parts of each element side by side as C holds them, alpha·A
// formed beforehand, two exchanges of parts and nine operations for four elements, on C with its columns
// LDC apart. The libraries' calls take the operations and leading dimensions given (N N and those of the
// shape by default). It prints nanoseconds a call and elements of C a nanosecond.
//
//     cmake --build build --target script_thin_product_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/thin_product_floor build/libvorn.so [OTHER.so]
//         [M N [TRANSA TRANSB LDA LDB LDC]]
#include <immintrin.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using C = std::complex<float>;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const C*, const C*,
                  const Int*, const C*, const Int*, const C*, C*, const Int*, std::size_t, std::size_t);

/// C = 1·C + a·bᵀ with the operations of the tiles, eight rows a register; m a multiple of eight.
[[gnu::noinline]] void fixed(Int m, Int n, const C* a, const C* b, C* c) {
  const __m256 minus_zero = _mm256_set1_ps(-0.0F), plus_zero = _mm256_setzero_ps();
  for (Int j = 0; j < n; ++j) {
    const __m256 br = _mm256_broadcast_ss(&reinterpret_cast<const float*>(b + j)[0]),
                 bi = _mm256_broadcast_ss(&reinterpret_cast<const float*>(b + j)[1]);
    for (Int i = 0; i < m; i += 8) {
      auto parted = [](const C* at, __m256& re, __m256& im) {
        __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(at)),
               y = _mm256_loadu_ps(reinterpret_cast<const float*>(at) + 8);
        re = _mm256_shuffle_ps(x, y, 0x88), im = _mm256_shuffle_ps(x, y, 0xDD);
      };
      __m256 ar, ai, cr, ci;
      parted(a + i, ar, ai);
      parted(c + i + j * m, cr, ci);
      // beta·C with beta = (1, 0): the products by the real part leave each part as it is.
      __m256 old_re = _mm256_add_ps(cr, _mm256_mul_ps(ci, minus_zero)),
             old_im = _mm256_add_ps(ci, _mm256_mul_ps(cr, plus_zero));
      __m256 p = _mm256_add_ps(_mm256_mul_ps(ar, br), old_re), q = _mm256_mul_ps(ai, bi);
      __m256 r = _mm256_add_ps(_mm256_mul_ps(ar, bi), old_im), s = _mm256_mul_ps(ai, br);
      __m256 re = _mm256_add_ps(_mm256_sub_ps(p, q), plus_zero),
             im = _mm256_add_ps(_mm256_add_ps(r, s), plus_zero);
      __m256 out_re = _mm256_add_ps(re, _mm256_mul_ps(im, minus_zero)),
             out_im = _mm256_add_ps(im, _mm256_mul_ps(re, plus_zero));
      float* to = reinterpret_cast<float*>(c + i + j * m);
      _mm256_storeu_ps(to, _mm256_unpacklo_ps(out_re, out_im));
      _mm256_storeu_ps(to + 8, _mm256_unpackhi_ps(out_re, out_im));
    }
  }
}

/// C += a·bᵀ in a free order, four elements of C as they lie a register; m a multiple of four.
[[gnu::noinline]] void free_order(Int m, Int n, const C* a, const C* b, C* c) {
  for (Int j = 0; j < n; ++j) {
    const __m256 straight = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(b + j)));
    const __m256 exchanged = _mm256_permute_ps(straight, 0xB1);
    for (Int i = 0; i < m; i += 4) {
      __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(a + i));
      float* at = reinterpret_cast<float*>(c + i + j * m);
      __m256 sum = _mm256_fmadd_ps(_mm256_moveldup_ps(x), straight, _mm256_loadu_ps(at));
      _mm256_storeu_ps(at, _mm256_addsub_ps(sum, _mm256_mul_ps(_mm256_movehdup_ps(x), exchanged)));
    }
  }
}

/// `fixed` with each element's parts side by side, alpha·A as a real and an imaginary part each in both
/// lanes of its element's pair, C's columns `ldc` apart; m a multiple of four.
[[gnu::noinline]] void side_by_side(Int m, Int n, const float* re, const float* im, const C* b, C* c,
                                    Int ldc) {
  const __m256 signed_zeros = _mm256_setr_ps(-0.0F, 0, -0.0F, 0, -0.0F, 0, -0.0F, 0),
               zero = _mm256_setzero_ps();
  for (Int j = 0; j < n; ++j) {
    const __m256 y = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(b + j))),
                 turned = _mm256_permute_ps(y, 0xB1);
    float* column = reinterpret_cast<float*>(c + j * ldc);
    for (Int i = 0; i < m; i += 4) {
      const __m256 x = _mm256_loadu_ps(column + 2 * i),
                   old = _mm256_add_ps(x, _mm256_mul_ps(_mm256_permute_ps(x, 0xB1), signed_zeros));
      __m256 e = _mm256_addsub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(re + 2 * i), y), old),
                                  _mm256_mul_ps(_mm256_loadu_ps(im + 2 * i), turned));
      e = _mm256_add_ps(e, zero);
      _mm256_storeu_ps(column + 2 * i,
                       _mm256_add_ps(e, _mm256_mul_ps(_mm256_permute_ps(e, 0xB1), signed_zeros)));
    }
  }
}

/// Nanoseconds of one `run()`, the best over batches.
double nanoseconds(const auto& run) { return 1e9 * best_of_batches(run, 0.02); }

}  // namespace

int main(int argc, char** argv) {
  int first_size = 1;
  const std::vector<Gemm*> entries = entries_named<Gemm>(argc, argv, "cgemm_", first_size);
  auto arg = [&](int at, const char* otherwise) {
    return first_size + at < argc ? argv[first_size + at] : otherwise;
  };
  const Int m = std::atol(arg(0, "64")) / 8 * 8, n = std::atol(arg(1, arg(0, "64"))), k = 1;
  const char *ta = arg(2, "N"), *tb = arg(3, "N");
  const bool a_turned = *ta != 'N', b_turned = *tb != 'N';
  const Int lda = std::atol(arg(4, a_turned ? "1" : std::to_string(m).c_str())),
            ldb = std::atol(arg(5, b_turned ? std::to_string(n).c_str() : "1")),
            ldc = std::atol(arg(6, std::to_string(m).c_str()));
  std::vector<C> a(m, C(0.5F, -0.25F)), b(n, C(0.75F, 0.125F)), c(m * n, C(0.1F, 0.2F));
  std::vector<C> spaced_a(a_turned ? lda * m : lda, a[0]), spaced_b(b_turned ? ldb : ldb * n, b[0]),
      spaced_c(ldc * n, c[0]);
  std::vector<float> re(2 * m, 0.5F), im(2 * m, -0.25F);
  auto report = [&](const char* what, double ns) {
    std::printf("%-44s %9.0f ns  %6.2f elements a ns\n", what, ns, double(m * n) / ns);
  };
  std::printf("cgemm %s %s %ldx%ldx1, LDA %ld, LDB %ld, LDC %ld, C %ld KB\n", ta, tb, long(m), long(n),
              long(lda), long(ldb), long(ldc), long(m * n * sizeof(C) / 1024));
  for (std::size_t l = 0; l < entries.size(); ++l)
    for (float beta_re : {0.0F, 1.0F}) {
      const C alpha(1, 0), beta(beta_re, 0);
      char what[64];
      std::snprintf(what, sizeof what, "%s, beta %g", argv[1 + l], double(beta_re));
      report(what, nanoseconds([&] {
               entries[l](ta, tb, &m, &n, &k, &alpha, spaced_a.data(), &lda, spaced_b.data(), &ldb, &beta,
                          spaced_c.data(), &ldc, 1, 1);
             }));
    }
  report("fixed: the tiles' operations, beta 1",
         nanoseconds([&] { fixed(m, n, a.data(), b.data(), c.data()); }));
  report("side by side: the same, C as it lies",
         nanoseconds([&] { side_by_side(m, n, re.data(), im.data(), b.data(), spaced_c.data(), ldc); }));
  report("free: a fused multiply-add order, beta 1",
         nanoseconds([&] { free_order(m, n, a.data(), b.data(), c.data()); }));
}
