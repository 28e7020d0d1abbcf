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
//
// Without shapes it takes 2x54x25, 1x54x25 and 3x54x25. The floor over another library's entry is the most
// that the fixed order of operations leaves for the entry. Each step of four columns and m rows takes
// 4 + 4m multiplications and 2 + 4m additions: on a core of two pipes of each, (2 + 2m) cycles.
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
/// leaves them. With `Pieces`, each register of two elements of a row of B is loaded in two pieces and put
/// together, as a B as it lies gives them, whose row's elements lie a column apart.
template <int Rows, int Groups, bool Pieces = false>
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
      fr[g] = _mm256_sub_pd(_mm256_mul_pd(ar, yr), _mm256_mul_pd(ai, yi));
      fi[g] = _mm256_add_pd(_mm256_mul_pd(ar, yi), _mm256_mul_pd(ai, yr));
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

/// The floor of `Rows` rows over n columns, an even count: by parts apart where `Split`, B in pieces where
/// `Pieces`.
template <int Rows, bool Split, bool Pieces = false>
__attribute__((target("avx"), noinline)) void floor_of(const Operands& o, Int n) {
  Int j = 0;
  if constexpr (Split && Rows < 3)
    for (; j + 8 <= n; j += 8) split_columns<Rows, 2, Pieces>(o, j);
  if constexpr (Split)
    for (; j + 4 <= n; j += 4) split_columns<Rows, 1, Pieces>(o, j);
  for (; j + 4 <= n; j += 4) columns<Rows, 2>(o, j);
  for (; j + 2 <= n; j += 2) columns<Rows, 1>(o, j);
}

template <bool Split, bool Pieces = false>
void run_floor(const Operands& o, Int m, Int n) {
  m == 1   ? floor_of<1, Split, Pieces>(o, n)
  : m == 2 ? floor_of<2, Split, Pieces>(o, n)
           : floor_of<3, Split, Pieces>(o, n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s OURS.so [YARD.so] [MxNxK...]\n", argv[0]), 1;
  std::vector<std::pair<std::string, Gemm*>> entries;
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
  }
  if (shapes.empty()) shapes = {"2x54x25", "1x54x25", "3x54x25"};
  for (const std::string& shape : shapes) {
    Int m = 0, n = 0, k = 0;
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
      best.back() = std::min(best.back(), nanoseconds_a_call([&] { run_floor<true, true>(o, m, n); }));
    }
    std::printf("%-9s", shape.c_str());
    for (std::size_t e = 0; e < entries.size(); ++e)
      std::printf("  %s %7.0f ns", entries[e].first.c_str(), best[e]);
    std::printf("  floor %7.0f ns  split %7.0f ns  pieces %7.0f ns\n", best[entries.size()],
                best[entries.size() + 1], best.back());
  }
}
