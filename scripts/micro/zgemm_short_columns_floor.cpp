// Times a double-complex product of one to three rows of C, A not transposed and B transposed, against two
// floors that give each element exactly the operations that the small path fixes: each element of op(B) times
// alpha first, then that factor times each element of the row of A, added to C in the order of the depth;
// each part of each product two rounded products and their sum, nothing fused. Each floor is a plain AVX loop
// of just those operations, A, B and C where they lie, without the test for zeros of B, its sums held in
// registers across the depth: `floor` with the two parts of an element side by side, two columns a register
// and four at a time, and `split` with the real parts of four columns in one register and their imaginary
// parts in another, four columns at a time, or eight beside one or two rows, so that no lane is shuffled
// inside the depth but to part the loads of B; and `pieces`, the same split loop with each register of two
// elements of a row of B loaded in two pieces and put together, as a B as it lies gives them. Each library's
// entry (ours, and another's if named) and the floors, turn about in one process; nanoseconds a call, best of
// batches, alpha 1, beta 1, operands in the first-level cache.
//
//     cmake --build build --target script_zgemm_short_columns_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/zgemm_short_columns_floor OURS.so [YARD.so] [MxNxK...]
//         [sMxN...]
//
// Without shapes it takes 2x54x25, 1x54x25 and 3x54x25. The floor over another library's entry is the most
// that the fixed order of operations leaves for the entry. Each step of four columns and m rows takes
// 4 + 4m multiplications and 2 + 4m additions: on a core of two pipes of each, (2 + 2m) cycles.
//
// A shape sMxN times ZSYMM('R','L', M,N, (0.6,0.8), ...) of each library beside the two parts of its floor:
// `factors`, each element of A's triangle as the factor that the product by alpha·A written out forms from
// it, 1·(alpha·a) formed once for both of its places (the product by the real part of one left out) and
// stored, and `formed`, the split floor on a square of those factors, whose steps take no product of their
// own: 4m multiplications and 4m additions a step of four columns. Their sum is the least that the call's
// rounding leaves for it, with the factors formed once.
#include <dlfcn.h>
#include <immintrin.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using Int = std::int64_t;
using Z = std::complex<double>;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const Z*, const Z*,
                  const Int*, const Z*, const Int*, const Z*, Z*, const Int*, std::int64_t, std::int64_t);

/// The operands of C += alpha·A·Bᵀ where they lie.
struct Operands {
  Int k;
  const Z* a;
  Int lda;
  const Z* b;
  Int ldb;
  Z alpha;
  Z* c;
  Int ldc;
};

const double* reals(const Z* z) { return reinterpret_cast<const double*>(z); }
double* reals(Z* z) { return reinterpret_cast<double*>(z); }

/// Element i of columns col and col + 1 of C, side by side.
__attribute__((target("avx"))) inline __m256d pair_of(const Operands& o, Int i, Int col) {
  return _mm256_set_m128d(_mm_loadu_pd(reals(o.c + i + (col + 1) * o.ldc)),
                          _mm_loadu_pd(reals(o.c + i + col * o.ldc)));
}

__attribute__((target("avx"))) inline void store_pair(const Operands& o, Int i, Int col, __m256d pair) {
  _mm_storeu_pd(reals(o.c + i + col * o.ldc), _mm256_castpd256_pd128(pair));
  _mm_storeu_pd(reals(o.c + i + (col + 1) * o.ldc), _mm256_extractf128_pd(pair, 1));
}

/// C += A·Bᵀ for `Rows` rows, `Groups` registers of two columns from column j, in the small path's order.
template <int Rows, int Groups>
__attribute__((target("avx"), always_inline)) inline void columns(const Operands& o, Int j) {
  const __m256d ar = _mm256_set1_pd(o.alpha.real()), ai = _mm256_set1_pd(o.alpha.imag());
  __m256d s[Rows][Groups];
#pragma GCC unroll 4
  for (int i = 0; i < Rows; ++i)
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) s[i][g] = pair_of(o, i, j + 2 * g);
  for (Int l = 0; l < o.k; ++l) {
    __m256d fr[Groups], fi[Groups];
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) {
      const __m256d y = _mm256_loadu_pd(reals(o.b + j + 2 * g + l * o.ldb));
      const __m256d f = _mm256_addsub_pd(_mm256_mul_pd(ar, y), _mm256_mul_pd(ai, _mm256_permute_pd(y, 5)));
      fr[g] = _mm256_movedup_pd(f), fi[g] = _mm256_permute_pd(f, 15);
    }
#pragma GCC unroll 4
    for (int i = 0; i < Rows; ++i) {
      const __m256d x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(o.a + i + l * o.lda)),
                    t = _mm256_permute_pd(x, 5);
#pragma GCC unroll 4
      for (int g = 0; g < Groups; ++g)
        s[i][g] = _mm256_add_pd(s[i][g], _mm256_addsub_pd(_mm256_mul_pd(fr[g], x), _mm256_mul_pd(fi[g], t)));
    }
  }
#pragma GCC unroll 4
  for (int i = 0; i < Rows; ++i)
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) store_pair(o, i, j + 2 * g, s[i][g]);
}

/// Elements col and col + 1 of row l of B, whole or in two pieces put together.
template <bool Pieces>
__attribute__((target("avx"))) inline __m256d row_pair(const Operands& o, Int l, Int col) {
  const Z* y = o.b + col + l * o.ldb;
  if constexpr (Pieces) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(reals(y))), _mm_loadu_pd(reals(y + 1)),
                                1);
  } else {
    return _mm256_loadu_pd(reals(y));
  }
}

/// The same for `Groups` fours of columns from j, each with the real parts of its columns in one register
/// and their imaginary parts in another: each part of each product is formed as above, but no lane is
/// shuffled inside the depth. Lanes hold columns j, j + 2, j + 1, j + 3, as unpacking two registers of pairs
/// leaves them. With `Formed`, B holds factors formed beforehand; with `Pieces`, each register of two
/// elements of a row of B is loaded in two pieces and put together, as a B as it lies gives them, whose row's
/// elements lie a column apart.
template <int Rows, int Groups, bool Formed = false, bool Pieces = false>
__attribute__((target("avx"), always_inline)) inline void split_columns(const Operands& o, Int j) {
  const __m256d ar = _mm256_set1_pd(o.alpha.real()), ai = _mm256_set1_pd(o.alpha.imag());
  __m256d re[Rows][Groups], im[Rows][Groups];
#pragma GCC unroll 4
  for (int i = 0; i < Rows; ++i)
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) {
      const __m256d low = pair_of(o, i, j + 4 * g), high = pair_of(o, i, j + 4 * g + 2);
      re[i][g] = _mm256_unpacklo_pd(low, high), im[i][g] = _mm256_unpackhi_pd(low, high);
    }
  for (Int l = 0; l < o.k; ++l) {
    __m256d fr[Groups], fi[Groups];
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) {
      const __m256d y0 = row_pair<Pieces>(o, l, j + 4 * g), y1 = row_pair<Pieces>(o, l, j + 4 * g + 2);
      const __m256d yr = _mm256_unpacklo_pd(y0, y1), yi = _mm256_unpackhi_pd(y0, y1);
      fr[g] = Formed ? yr : _mm256_sub_pd(_mm256_mul_pd(ar, yr), _mm256_mul_pd(ai, yi));
      fi[g] = Formed ? yi : _mm256_add_pd(_mm256_mul_pd(ar, yi), _mm256_mul_pd(ai, yr));
    }
#pragma GCC unroll 4
    for (int i = 0; i < Rows; ++i) {
      const __m256d xr = _mm256_broadcast_sd(reals(o.a + i + l * o.lda)),
                    xi = _mm256_broadcast_sd(reals(o.a + i + l * o.lda) + 1);
#pragma GCC unroll 4
      for (int g = 0; g < Groups; ++g) {
        re[i][g] = _mm256_add_pd(re[i][g], _mm256_sub_pd(_mm256_mul_pd(fr[g], xr), _mm256_mul_pd(fi[g], xi)));
        im[i][g] = _mm256_add_pd(im[i][g], _mm256_add_pd(_mm256_mul_pd(fr[g], xi), _mm256_mul_pd(fi[g], xr)));
      }
    }
  }
#pragma GCC unroll 4
  for (int i = 0; i < Rows; ++i)
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) {
      store_pair(o, i, j + 4 * g, _mm256_unpacklo_pd(re[i][g], im[i][g]));
      store_pair(o, i, j + 4 * g + 2, _mm256_unpackhi_pd(re[i][g], im[i][g]));
    }
}

/// The floor of `Rows` rows over n columns, an even count: by parts apart where `Split`, on factors formed
/// beforehand where `Formed`, B in pieces where `Pieces`.
template <int Rows, bool Split, bool Formed = false, bool Pieces = false>
__attribute__((target("avx"), noinline)) void floor_of(const Operands& o, Int n) {
  Int j = 0;
  if constexpr (Split && Rows < 3)
    for (; j + 8 <= n; j += 8) split_columns<Rows, 2, Formed, Pieces>(o, j);
  if constexpr (Split)
    for (; j + 4 <= n; j += 4) split_columns<Rows, 1, Formed, Pieces>(o, j);
  for (; j + 4 <= n; j += 4) columns<Rows, 2>(o, j);
  for (; j + 2 <= n; j += 2) columns<Rows, 1>(o, j);
}

template <bool Split, bool Formed = false, bool Pieces = false>
void run_floor(const Operands& o, Int m, Int n) {
  m == 1   ? floor_of<1, Split, Formed, Pieces>(o, n)
  : m == 2 ? floor_of<2, Split, Formed, Pieces>(o, n)
           : floor_of<3, Split, Formed, Pieces>(o, n);
}

/// The factors 1·(alpha·a) of the lower triangle of the order-n A, a register of a column at a time, into
/// the same places of f: Re alpha·Re a - Im alpha·Im a and Re alpha·Im a + Im alpha·Re a, then each part
/// plus the other times -0 or +0.
__attribute__((target("avx"), noinline)) void form_factors(Z alpha, const Z* a, Int n, Z* f) {
  const __m256d ar = _mm256_set1_pd(alpha.real()),
                ai = _mm256_set_pd(alpha.imag(), -alpha.imag(), alpha.imag(), -alpha.imag()),
                zero = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
  for (Int j = 0; j < n; ++j) {
    Int i = j;
    for (; i + 2 <= n; i += 2) {
      const __m256d y = _mm256_loadu_pd(reals(a + i + j * n));
      const __m256d s = _mm256_add_pd(_mm256_mul_pd(y, ar), _mm256_mul_pd(_mm256_permute_pd(y, 5), ai));
      _mm256_storeu_pd(reals(f + i + j * n), _mm256_add_pd(s, _mm256_mul_pd(_mm256_permute_pd(s, 5), zero)));
    }
    if (i < n) f[i + j * n] = Z(1) * (alpha * a[i + j * n]);
  }
}

using Symm = void(const char*, const char*, const Int*, const Int*, const Z*, const Z*, const Int*, const Z*,
                  const Int*, const Z*, Z*, const Int*, std::int64_t, std::int64_t);

/// ZSYMM from the right beside m rows of the order n, each library's call and the floors.
void time_symmetric(const std::vector<std::pair<std::string, Symm*>>& entries, Int m, Int n) {
  std::vector<Z> a(n * n), b(m * n), c(m * n), f(n * n), square(n * n);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = {0.5 + 1e-3 * double(i % 17), -0.25};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = {0.75, 1e-3 * double(i % 13) - 0.5};
  const Z alpha{0.6, 0.8}, one = 1;
  form_factors(alpha, a.data(), n, square.data());
  for (Int j = 0; j < n; ++j)
    for (Int i = 0; i < j; ++i) square[i + j * n] = square[j + i * n];
  const Operands o{n, b.data(), m, square.data(), n, one, c.data(), m};
  std::vector<double> best(entries.size() + 2, 1e30);
  for (int round = 0; round < 7; ++round) {
    for (std::size_t e = 0; e < entries.size(); ++e)
      best[e] = std::min(best[e], nanoseconds_a_call([&] {
                           entries[e].second("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &one,
                                             c.data(), &m, 1, 1);
                         }));
    best[entries.size()] = std::min(best[entries.size()],
                                    nanoseconds_a_call([&] { form_factors(alpha, a.data(), n, f.data()); }));
    best.back() = std::min(best.back(), nanoseconds_a_call([&] { run_floor<true, true>(o, m, n); }));
  }
  std::printf("s%ldx%-5ld", long(m), long(n));
  for (std::size_t e = 0; e < entries.size(); ++e)
    std::printf("  %s %7.0f ns", entries[e].first.c_str(), best[e]);
  const double factors = best[entries.size()], formed = best.back();
  std::printf("  factors %7.0f ns  formed %7.0f ns  both %7.0f ns\n", factors, formed, factors + formed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s OURS.so [YARD.so] [MxNxK...]\n", argv[0]), 1;
  std::vector<std::pair<std::string, Gemm*>> entries;
  std::vector<std::pair<std::string, Symm*>> symmetric;
  std::vector<std::string> shapes;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).find(".so") == std::string::npos) {
      shapes.push_back(argv[i]);
      continue;
    }
    void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    Gemm* gemm = library ? reinterpret_cast<Gemm*>(dlsym(library, "zgemm_")) : nullptr;
    if (!gemm) return std::fprintf(stderr, "no zgemm_ in %s\n", argv[i]), 1;
    entries.emplace_back(entries.empty() ? "ours" : "yardstick", gemm);
    symmetric.emplace_back(entries.back().first, reinterpret_cast<Symm*>(dlsym(library, "zsymm_")));
  }
  if (shapes.empty()) shapes = {"2x54x25", "1x54x25", "3x54x25"};
  for (const std::string& shape : shapes) {
    Int m = 0, n = 0, k = 0;
    if (std::sscanf(shape.c_str(), "s%ldx%ld", &m, &n) == 2 && m >= 1 && m <= 3 && n % 4 == 0) {
      time_symmetric(symmetric, m, n);
      continue;
    }
    if (std::sscanf(shape.c_str(), "%ldx%ldx%ld", &m, &n, &k) != 3 || m < 1 || m > 3 || n % 2 != 0)
      return std::fprintf(stderr, "%s: one to three rows and an even count of columns\n", shape.c_str()), 1;
    const Int lda = m, ldb = n, ldc = m;
    std::vector<Z> a(lda * k), b(ldb * k), c(ldc * n);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = {0.5 + 1e-3 * double(i % 17), -0.25};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = {0.75, 1e-3 * double(i % 13) - 0.5};
    const Z alpha = 1, beta = 1;
    const Operands o{k, a.data(), lda, b.data(), ldb, alpha, c.data(), ldc};
    std::vector<double> best(entries.size() + 3, 1e30);
    for (int round = 0; round < 7; ++round) {
      for (std::size_t e = 0; e < entries.size(); ++e) {
        Gemm* gemm = entries[e].second;
        best[e] = std::min(best[e], nanoseconds_a_call([&] {
                             gemm("N", "T", &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta,
                                  c.data(), &ldc, 1, 1);
                           }));
      }
      best[entries.size()] =
          std::min(best[entries.size()], nanoseconds_a_call([&] { run_floor<false>(o, m, n); }));
      best[entries.size() + 1] =
          std::min(best[entries.size() + 1], nanoseconds_a_call([&] { run_floor<true>(o, m, n); }));
      best.back() = std::min(best.back(), nanoseconds_a_call([&] { run_floor<true, false, true>(o, m, n); }));
    }
    std::printf("%-9s", shape.c_str());
    for (std::size_t e = 0; e < entries.size(); ++e)
      std::printf("  %s %7.0f ns", entries[e].first.c_str(), best[e]);
    std::printf("  floor %7.0f ns  split %7.0f ns  pieces %7.0f ns\n", best[entries.size()],
                best[entries.size() + 1], best.back());
  }
}
