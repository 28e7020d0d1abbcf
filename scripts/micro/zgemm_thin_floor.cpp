// What a double-complex product of one step beside more columns than the narrow path takes, and the dot
// products of a conjugated A beside three columns, cost at least with the operations that the library's paths
// fix for each element of C, against the same products in a free order. It times, in the first-level cache,
// ZGEMM of each library named and loops of AVX with fused multiply-adds:
// - on M by N by 1 (7×110 unless M N are given; N even), NT, A tight, alpha one: `fixed` does for each
//   element what the medium path's kernel of a few steps does on the classes that fuse (beta·C as a complex
//   product, its real part by one included, fused into its first product; P = a·Re b and i·Q = swap(a)·Im b,
//   each a rounded product; (P + beta·C) + i·Q), two columns at a time sharing each register of A and its
//   swap, an odd last row in a register of one; `free` adds a·b to C with a fused multiply-add, a product and
//   an alternating addition, and at beta 0 stores a·b;
// - on 124 by 3 by 3 with both operands conjugated, A transposed and tight: `fixed` does what the small
//   path's dot products do, unfused (conj(a) in pieces from the rows of a step, each term's parts two rounded
//   products and their sum, added in the order of the steps from zero, then alpha·S and beta·C + alpha·S,
//   each part two rounded products and their sum), two registers of rows beside the three columns; `free`
//   sums a·b with fused multiply-adds and conjugates once.
// Each loop runs at beta 1 and beta 0, and says whether it gives the first library's bits. It prints
// nanoseconds a call.
//
//     cmake --build build --target script_zgemm_thin_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/zgemm_thin_floor build/libvorn.so [OTHER.so] [M N]
#include <immintrin.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using Z = std::complex<double>;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const Z*, const Z*,
                  const Int*, const Z*, const Int*, const Z*, Z*, const Int*, std::size_t, std::size_t);

__m256d swapped(__m256d x) { return _mm256_permute_pd(x, 0x5); }
__m128d swapped(__m128d x) { return _mm_permute_pd(x, 0x1); }
const double* parts(const Z* z) { return reinterpret_cast<const double*>(z); }
double* parts(Z* z) { return reinterpret_cast<double*>(z); }

/// A scalar's parts on every lane of a register of two rows, and (-Im, Im) for the swapped product.
struct Parts {
  __m256d re, im, turned;
  explicit Parts(Z x)
      : re(_mm256_set1_pd(x.real())),
        im(_mm256_set1_pd(x.imag())),
        turned(_mm256_setr_pd(-x.imag(), x.imag(), -x.imag(), x.imag())) {}
};

/// The same on a register of one row.
struct OneParts {
  __m128d re, im, turned;
  explicit OneParts(Z x)
      : re(_mm_set1_pd(x.real())), im(_mm_set1_pd(x.imag())), turned(_mm_setr_pd(-x.imag(), x.imag())) {}
};

/// (P + beta·C) + i·Q of the medium path's fused kernel of one step, on a register of rows.
__m256d step_value(__m256d x, __m256d x_swapped, const Parts& b, __m256d old, const Parts& beta) {
  const __m256d scaled = _mm256_fmadd_pd(old, beta.re, _mm256_mul_pd(swapped(old), beta.turned));
  const __m256d p = _mm256_mul_pd(x, b.re), q = _mm256_mul_pd(x_swapped, b.im);
  return _mm256_addsub_pd(_mm256_add_pd(p, scaled), q);
}
__m128d step_value(__m128d x, __m128d x_swapped, const OneParts& b, __m128d old, const OneParts& beta) {
  const __m128d scaled = _mm_fmadd_pd(old, beta.re, _mm_mul_pd(swapped(old), beta.turned));
  const __m128d p = _mm_mul_pd(x, b.re), q = _mm_mul_pd(x_swapped, b.im);
  return _mm_addsub_pd(_mm_add_pd(p, scaled), q);
}

/// C = beta·C + a·bᵀ with the operations of the medium path's kernel, two columns at a time; n even.
[[gnu::noinline]] void step_fixed(Int m, Int n, const Z* a, const Z* b, Z beta, Z* c, Int ldc) {
  const Parts by(beta);
  const OneParts by_one(beta);
  const bool cleared = beta == 0.0;
  for (Int j = 0; j < n; j += 2) {
    const Parts b0(b[j]), b1(b[j + 1]);
    Z *c0 = c + j * ldc, *c1 = c0 + ldc;
    Int i = 0;
    for (; i + 2 <= m; i += 2) {
      const __m256d x = _mm256_loadu_pd(parts(a + i)), turned = swapped(x);
      const __m256d old0 = cleared ? _mm256_setzero_pd() : _mm256_loadu_pd(parts(c0 + i));
      _mm256_storeu_pd(parts(c0 + i), step_value(x, turned, b0, old0, by));
      const __m256d old1 = cleared ? _mm256_setzero_pd() : _mm256_loadu_pd(parts(c1 + i));
      _mm256_storeu_pd(parts(c1 + i), step_value(x, turned, b1, old1, by));
    }
    if (i < m) {
      const __m128d x = _mm_loadu_pd(parts(a + i)), turned = swapped(x);
      for (Z* column : {c0, c1}) {
        const __m128d old = cleared ? _mm_setzero_pd() : _mm_loadu_pd(parts(column + i));
        _mm_storeu_pd(parts(column + i),
                      step_value(x, turned, OneParts(b[column == c0 ? j : j + 1]), old, by_one));
      }
    }
  }
}

/// C = beta·C + a·bᵀ in a free order, beta 0 or 1, two rows a register; m even.
[[gnu::noinline]] void step_free(Int m, Int n, const Z* a, const Z* b, bool beta_one, Z* c, Int ldc) {
  for (Int j = 0; j < n; ++j) {
    const __m256d straight = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(b + j)),
                  exchanged = swapped(straight);
    double* to = parts(c + j * ldc);
    for (Int i = 0; i < m; i += 2) {
      const __m256d x = _mm256_loadu_pd(parts(a + i));
      const __m256d im = _mm256_mul_pd(_mm256_permute_pd(x, 0xF), exchanged);
      const __m256d re = _mm256_movedup_pd(x);
      const __m256d sum =
          beta_one ? _mm256_fmadd_pd(re, straight, _mm256_loadu_pd(to + 2 * i)) : _mm256_mul_pd(re, straight);
      _mm256_storeu_pd(to + 2 * i, _mm256_addsub_pd(sum, im));
    }
  }
}

/// x·y for y on every pair of lanes, each part two rounded products and their sum.
__m256d times(Z y, __m256d x) {
  return _mm256_addsub_pd(_mm256_mul_pd(_mm256_set1_pd(y.real()), x),
                          _mm256_mul_pd(_mm256_set1_pd(y.imag()), swapped(x)));
}

constexpr Int dot_cols = 3;

/// C = beta·C + alpha·conj(A)ᵀ·conj(B)ᵀ with the small path's operations: A k by m, B n by k, both tight;
/// m a multiple of four.
[[gnu::noinline]] void dots_fixed(Int m, Int k, const Z* a, const Z* b, Z alpha, Z beta, Z* c, Int ldc) {
  const __m256d odd_signs = _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
  for (Int i = 0; i < m; i += 4) {
    __m256d sums[dot_cols][2] = {};
    for (Int step = 0; step < k; ++step) {
      __m256d x[2], turned[2];
#pragma GCC unroll 4
      for (int r = 0; r < 2; ++r) {
        const Z* at = a + step + (i + 2 * r) * k;
        const __m256d pieces = _mm256_set_m128d(_mm_loadu_pd(parts(at + k)), _mm_loadu_pd(parts(at)));
        x[r] = _mm256_xor_pd(pieces, odd_signs);
        turned[r] = _mm256_xor_pd(swapped(x[r]), _mm256_set1_pd(-0.0));
      }
#pragma GCC unroll 4
      for (Int col = 0; col < dot_cols; ++col) {
        const Z y = b[col + step * dot_cols];
        const __m256d re = _mm256_set1_pd(y.real()), im = _mm256_set1_pd(y.imag());
#pragma GCC unroll 4
        for (int r = 0; r < 2; ++r)
          sums[col][r] = _mm256_add_pd(
              sums[col][r], _mm256_addsub_pd(_mm256_mul_pd(x[r], re), _mm256_mul_pd(turned[r], im)));
      }
    }
#pragma GCC unroll 4
    for (Int col = 0; col < dot_cols; ++col)
#pragma GCC unroll 4
      for (int r = 0; r < 2; ++r) {
        double* to = parts(c + i + 2 * r + col * ldc);
        const __m256d scaled = times(alpha, sums[col][r]);
        _mm256_storeu_pd(to, beta == 0.0 ? scaled : _mm256_add_pd(times(beta, _mm256_loadu_pd(to)), scaled));
      }
  }
}

/// The same sums in a free order: a·b with fused multiply-adds, conjugated once, alpha and beta fused in.
[[gnu::noinline]] void dots_free(Int m, Int k, const Z* a, const Z* b, Z alpha, Z beta, Z* c, Int ldc) {
  const __m256d odd_signs = _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
  for (Int i = 0; i < m; i += 4) {
    __m256d straight[dot_cols][2] = {}, cross[dot_cols][2] = {};
    for (Int step = 0; step < k; ++step) {
      __m256d x[2];
#pragma GCC unroll 4
      for (int r = 0; r < 2; ++r) {
        const Z* at = a + step + (i + 2 * r) * k;
        x[r] = _mm256_set_m128d(_mm_loadu_pd(parts(at + k)), _mm_loadu_pd(parts(at)));
      }
#pragma GCC unroll 4
      for (Int col = 0; col < dot_cols; ++col) {
        const Z y = b[col + step * dot_cols];
        const __m256d re = _mm256_set1_pd(y.real()), im = _mm256_set1_pd(y.imag());
#pragma GCC unroll 4
        for (int r = 0; r < 2; ++r) {
          straight[col][r] = _mm256_fmadd_pd(x[r], re, straight[col][r]);
          cross[col][r] = _mm256_fmadd_pd(x[r], im, cross[col][r]);
        }
      }
    }
    const __m256d alpha_re = _mm256_set1_pd(alpha.real()), alpha_im = _mm256_set1_pd(alpha.imag()),
                  beta_re = _mm256_set1_pd(beta.real()), beta_im = _mm256_set1_pd(beta.imag());
#pragma GCC unroll 4
    for (Int col = 0; col < dot_cols; ++col)
#pragma GCC unroll 4
      for (int r = 0; r < 2; ++r) {
        // conj(a·b) = (Re a Re b - Im a Im b, -(Im a Re b + Re a Im b)).
        const __m256d s =
            _mm256_xor_pd(_mm256_addsub_pd(straight[col][r], swapped(cross[col][r])), odd_signs);
        double* to = parts(c + i + 2 * r + col * ldc);
        __m256d value = _mm256_fmaddsub_pd(alpha_re, s, _mm256_mul_pd(alpha_im, swapped(s)));
        if (!(beta == 0.0)) {
          const __m256d old = _mm256_loadu_pd(to);
          value =
              _mm256_add_pd(value, _mm256_fmaddsub_pd(beta_re, old, _mm256_mul_pd(beta_im, swapped(old))));
        }
        _mm256_storeu_pd(to, value);
      }
  }
}

/// Times each library's call on C as `c0` holds it, then `fixed` and `free`, each with beta 1 and 0:
/// `call(gemm, beta, c)`, `fixed(beta, c)` and `free(beta, c)` update c.
void time_case(const std::vector<Gemm*>& entries, char** argv, const std::vector<Z>& c0, const auto& call,
               const auto& fixed, const auto& free) {
  for (double beta_re : {1.0, 0.0}) {
    const Z beta(beta_re, 0);
    std::vector<Z> c = c0, first = c0, mine = c0;
    if (!entries.empty()) call(entries[0], beta, first.data());
    fixed(beta, mine.data());
    const bool same = std::memcmp(mine.data(), first.data(), mine.size() * sizeof(Z)) == 0;
    auto report = [&](const std::string& what, const auto& run) {
      std::printf("%-64s %9.1f ns\n", (what + ", beta " + (beta_re == 1.0 ? "1" : "0")).c_str(),
                  1e9 * best_of_batches(run, 0.02));
    };
    for (std::size_t l = 0; l < entries.size(); ++l)
      report(argv[1 + l], [&] { call(entries[l], beta, c.data()); });
    report(same ? "fixed (the first library's bits)" : "fixed (other bits)", [&] { fixed(beta, c.data()); });
    report("free", [&] { free(beta, c.data()); });
  }
}

std::vector<Z> drawn(Int count, double seed) {
  std::vector<Z> v(count);
  for (Int i = 0; i < count; ++i) v[i] = Z(std::sin(seed * double(i + 1)), std::cos(seed * double(i + 3)));
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  int first_size = 1;
  const std::vector<Gemm*> entries = entries_named<Gemm>(argc, argv, "zgemm_", first_size);
  const Int m = first_size < argc ? std::atol(argv[first_size]) : 7,
            n = first_size + 1 < argc ? std::atol(argv[first_size + 1]) / 2 * 2 : 110, one = 1;
  const Z alpha(1, 0);
  const std::vector<Z> a = drawn(m, 0.7), b = drawn(n, 1.3);
  std::printf("zgemm NT %ldx%ldx1, A tight, alpha 1\n", long(m), long(n));
  time_case(
      entries, argv, drawn(m * n, 2.1),
      [&](Gemm* gemm, Z beta, Z* c) {
        gemm("N", "T", &m, &n, &one, &alpha, a.data(), &m, b.data(), &n, &beta, c, &m, 1, 1);
      },
      [&](Z beta, Z* c) { step_fixed(m, n, a.data(), b.data(), beta, c, m); },
      [&](Z beta, Z* c) { step_free(m / 2 * 2, n, a.data(), b.data(), beta == 1.0, c, m); });

  const Int dm = 124, dn = dot_cols, dk = 3;
  const std::vector<Z> da = drawn(dm * dk, 0.3), db = drawn(dn * dk, 0.9);
  std::printf("zgemm CC %ldx%ldx%ld, A and B tight, alpha 1\n", long(dm), long(dn), long(dk));
  time_case(
      entries, argv, drawn(dm * dn, 1.7),
      [&](Gemm* gemm, Z beta, Z* c) {
        gemm("C", "C", &dm, &dn, &dk, &alpha, da.data(), &dk, db.data(), &dn, &beta, c, &dm, 1, 1);
      },
      [&](Z beta, Z* c) { dots_fixed(dm, dk, da.data(), db.data(), alpha, beta, c, dm); },
      [&](Z beta, Z* c) { dots_free(dm, dk, da.data(), db.data(), alpha, beta, c, dm); });
}
