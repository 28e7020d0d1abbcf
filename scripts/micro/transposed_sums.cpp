// What bounds SGEMV with A transposed: each column's sum takes its rows in order, so the products of a run of
// rows, loaded down a column, must be turned across into the column sums before they are added. It times,
// on one square matrix, the library's call and loops of AVX: `in order` sums sixteen columns at a time in
// the order of their rows, four rows of four columns turned in registers as the library does; `down` keeps
// one partial sum of eight rows for each of eight columns and adds its lanes at the end, as a sum free to
// reorder may, and `down, fused` the same with fused multiply-adds; `down, long` and `long, fused` take four
// columns at a time, sixteen rows of each a step, with two partial sums a column. It prints nanoseconds a
// call and multiply-adds a nanosecond.
//
// Then it takes the loop in order apart: `loads` reads its registers and adds them as they come, `products`
// multiplies them by x first, `turned` also turns them as the loop in order does, and adds them in pairs, and
// `turned, in order` adds each column's rows in order, as `in order` does, but with its short loops written
// out. The same for CGEMV (after the library's `cgemv` rows): each loop reads four rows of sixteen columns a
// step, their real and imaginary parts repeated as they load; `c loads` forms the products and adds them as
// they come, `c half turned` turns them within 128 bits only, and `c in order` wholly, as the library does.
//
//     cmake --build build --target script_transposed_sums
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/transposed_sums build/libvorn.so [OTHER.so]
#include <immintrin.h>

#include <cstdio>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using Gemv = void(const char*, const Int*, const Int*, const float*, const float*, const Int*, const float*,
                  const Int*, const float*, float*, const Int*, std::size_t);

/// y = Aᵀx, each column summed in the order of its rows, sixteen columns a pass.
[[gnu::noinline]] void in_order(Int m, Int n, const float* a, const float* x, float* y) {
  for (Int j = 0; j + 16 <= n; j += 16) {
    __m256 sums[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (Int i = 0; i + 4 <= m; i += 4) {
      __m256 xs = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(x + i));
      for (int part = 0; part < 2; ++part) {
        __m256 c[4];
        for (int k = 0; k < 4; ++k) {
          const float* column = a + (j + 8 * part + k) * m + i;
          c[k] = _mm256_mul_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(column)),
                                                    _mm_loadu_ps(column + 4 * m), 1),
                               xs);
        }
        __m256 t0 = _mm256_unpacklo_ps(c[0], c[1]), t1 = _mm256_unpackhi_ps(c[0], c[1]);
        __m256 t2 = _mm256_unpacklo_ps(c[2], c[3]), t3 = _mm256_unpackhi_ps(c[2], c[3]);
        __m256 r0 = _mm256_shuffle_ps(t0, t2, 0x44), r1 = _mm256_shuffle_ps(t0, t2, 0xee);
        __m256 r2 = _mm256_shuffle_ps(t1, t3, 0x44), r3 = _mm256_shuffle_ps(t1, t3, 0xee);
        sums[part] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(sums[part], r0), r1), r2), r3);
      }
    }
    _mm256_storeu_ps(y + j, sums[0]);
    _mm256_storeu_ps(y + j + 8, sums[1]);
  }
}

/// The eight lanes of a sum, added in pairs.
[[gnu::always_inline]] inline float lanes_added(__m256 sum) {
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, sum);
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

/// The same products, each column's summed down in eight lanes and the lanes added at the end.
[[gnu::noinline]] void down(Int m, Int n, const float* a, const float* x, float* y) {
  for (Int j = 0; j + 8 <= n; j += 8) {
    __m256 sums[8];
    for (__m256& sum : sums) sum = _mm256_setzero_ps();
    for (Int i = 0; i + 8 <= m; i += 8) {
      __m256 xs = _mm256_loadu_ps(x + i);
      for (int k = 0; k < 8; ++k)
        sums[k] = _mm256_add_ps(sums[k], _mm256_mul_ps(_mm256_loadu_ps(a + (j + k) * m + i), xs));
    }
    for (int k = 0; k < 8; ++k) {
      y[j + k] = lanes_added(sums[k]);
    }
  }
}

/// The same order as `down`, but four columns at a time, each read 32 rows a step: as many products a step
/// from fewer columns, each read down whole cache lines.
[[gnu::noinline]] void down_long(Int m, Int n, const float* a, const float* x, float* y) {
  for (Int j = 0; j + 4 <= n; j += 4) {
    __m256 sums[4][2];
    for (auto& column : sums) column[0] = column[1] = _mm256_setzero_ps();
    for (Int i = 0; i + 16 <= m; i += 16) {
      __m256 x0 = _mm256_loadu_ps(x + i), x1 = _mm256_loadu_ps(x + i + 8);
      for (int k = 0; k < 4; ++k) {
        const float* column = a + (j + k) * m + i;
        sums[k][0] = _mm256_add_ps(sums[k][0], _mm256_mul_ps(_mm256_loadu_ps(column), x0));
        sums[k][1] = _mm256_add_ps(sums[k][1], _mm256_mul_ps(_mm256_loadu_ps(column + 8), x1));
      }
    }
    for (int k = 0; k < 4; ++k) {
      y[j + k] = lanes_added(_mm256_add_ps(sums[k][0], sums[k][1]));
    }
  }
}

/// The same, each product added by a fused multiply-add, as the yardstick does.
[[gnu::noinline, gnu::target("avx,fma")]] void down_fused(Int m, Int n, const float* a, const float* x,
                                                          float* y) {
  for (Int j = 0; j + 8 <= n; j += 8) {
    __m256 sums[8];
    for (__m256& sum : sums) sum = _mm256_setzero_ps();
    for (Int i = 0; i + 8 <= m; i += 8) {
      __m256 xs = _mm256_loadu_ps(x + i);
      for (int k = 0; k < 8; ++k)
        sums[k] = _mm256_fmadd_ps(_mm256_loadu_ps(a + (j + k) * m + i), xs, sums[k]);
    }
    for (int k = 0; k < 8; ++k) {
      y[j + k] = lanes_added(sums[k]);
    }
  }
}

/// `down, long` with fused multiply-adds.
[[gnu::noinline, gnu::target("avx,fma")]] void down_long_fused(Int m, Int n, const float* a, const float* x,
                                                               float* y) {
  for (Int j = 0; j + 4 <= n; j += 4) {
    __m256 sums[4][2];
    for (auto& column : sums) column[0] = column[1] = _mm256_setzero_ps();
    for (Int i = 0; i + 16 <= m; i += 16) {
      __m256 x0 = _mm256_loadu_ps(x + i), x1 = _mm256_loadu_ps(x + i + 8);
      for (int k = 0; k < 4; ++k) {
        const float* column = a + (j + k) * m + i;
        sums[k][0] = _mm256_fmadd_ps(_mm256_loadu_ps(column), x0, sums[k][0]);
        sums[k][1] = _mm256_fmadd_ps(_mm256_loadu_ps(column + 8), x1, sums[k][1]);
      }
    }
    for (int k = 0; k < 4; ++k) {
      y[j + k] = lanes_added(_mm256_add_ps(sums[k][0], sums[k][1]));
    }
  }
}

/// The loop `in order` up to a stage: 0 the loads, 1 the products, 2 the turn; 3 adds each column in order.
template <int Stage>
[[gnu::noinline]] void staged(Int m, Int n, const float* a, const float* x, float* y) {
  for (Int j = 0; j + 16 <= n; j += 16) {
    __m256 sums[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (Int i = 0; i + 4 <= m; i += 4) {
      __m256 xs = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(x + i));
#pragma GCC unroll 4
      for (int part = 0; part < 2; ++part) {
        __m256 c[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
          const float* column = a + (j + 8 * part + k) * m + i;
          c[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(column)),
                                      _mm_loadu_ps(column + 4 * m), 1);
          if (Stage >= 1) c[k] = _mm256_mul_ps(c[k], xs);
        }
        if (Stage >= 2) {
          __m256 t0 = _mm256_unpacklo_ps(c[0], c[1]), t1 = _mm256_unpackhi_ps(c[0], c[1]);
          __m256 t2 = _mm256_unpacklo_ps(c[2], c[3]), t3 = _mm256_unpackhi_ps(c[2], c[3]);
          c[0] = _mm256_shuffle_ps(t0, t2, 0x44), c[1] = _mm256_shuffle_ps(t0, t2, 0xee);
          c[2] = _mm256_shuffle_ps(t1, t3, 0x44), c[3] = _mm256_shuffle_ps(t1, t3, 0xee);
        }
        __m256 step =
            Stage >= 3 ? _mm256_add_ps(
                             _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(sums[part], c[0]), c[1]), c[2]), c[3])
                       : _mm256_add_ps(sums[part],
                                       _mm256_add_ps(_mm256_add_ps(c[0], c[1]), _mm256_add_ps(c[2], c[3])));
        sums[part] = step;
      }
    }
    _mm256_storeu_ps(y + j, sums[0]);
    _mm256_storeu_ps(y + j + 8, sums[1]);
  }
}

/// y = Aᵀx in single complex, sixteen columns a pass, four rows a step, each product formed as the library
/// does (two rounded products and an addition a part), up to a stage: 0 no turn, 1 the turn within 128 bits,
/// 2 the whole turn, so that each column's sum takes its rows in order.
template <int Stage>
[[gnu::noinline]] void complex_staged(Int m, Int n, const float* a, const float* x, float* y) {
  const __m256 signs = _mm256_setr_ps(-1, 1, -1, 1, -1, 1, -1, 1);
  for (Int j = 0; j + 16 <= n; j += 16) {
    __m256 sums[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    for (Int i = 0; i + 4 <= m; i += 4) {
      __m256 xs = _mm256_loadu_ps(x + 2 * i), swapped = _mm256_mul_ps(_mm256_permute_ps(xs, 0xb1), signs);
#pragma GCC unroll 4
      for (int part = 0; part < 4; ++part) {
        __m256d p[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
          __m256 column = _mm256_loadu_ps(a + 2 * ((j + 4 * part + k) * m + i));
          p[k] = _mm256_castps_pd(_mm256_add_ps(_mm256_mul_ps(_mm256_moveldup_ps(column), xs),
                                                _mm256_mul_ps(_mm256_movehdup_ps(column), swapped)));
        }
        if (Stage >= 1) {
          __m256d t0 = _mm256_unpacklo_pd(p[0], p[1]), t1 = _mm256_unpackhi_pd(p[0], p[1]);
          __m256d t2 = _mm256_unpacklo_pd(p[2], p[3]), t3 = _mm256_unpackhi_pd(p[2], p[3]);
          p[0] = t0, p[1] = t1, p[2] = t2, p[3] = t3;
        }
        if (Stage >= 2) {
          __m256d t0 = p[0], t1 = p[1], t2 = p[2], t3 = p[3];
          p[0] = _mm256_permute2f128_pd(t0, t2, 0x20), p[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
          p[2] = _mm256_permute2f128_pd(t0, t2, 0x31), p[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) sums[part] = _mm256_add_ps(sums[part], _mm256_castpd_ps(p[k]));
      }
    }
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) _mm256_storeu_ps(y + 2 * (j + 4 * part), sums[part]);
  }
}

void print_library(const char* path, const char* label, Int n, const std::vector<float>& a,
                   const std::vector<float>& x, std::vector<float>& y, bool complex = false) {
  Library library{dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)};
  if (!library.handle) return (void)std::fprintf(stderr, "%s\n", dlerror());
  auto gemv = library.find<Gemv>(complex ? "cgemv_" : "sgemv_");
  const Int one = 1;
  const float alpha[2] = {1, 0}, beta[2] = {0, 0};
  double s = best_of_batches(
      [&] { gemv("T", &n, &n, alpha, a.data(), &n, x.data(), &one, beta, y.data(), &one, 1); }, 0.05);
  std::printf("  %-16s %10.1f %8.2f\n", label, s * 1e9, double(n * n) / (s * 1e9));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s libvorn.so [OTHER.so]\n", argv[0]), 2;
  for (Int n : {64, 128, 256}) {
    std::vector<float> a = input_of<float>(Input::random, n * n, 1), x = input_of<float>(Input::random, n, 2),
                       y(n);
    std::printf("order %ld %15s %8s\n", long(n), "ns", "per ns");
    auto row = [&](const char* label, auto loop) {
      double s = best_of_batches([&] { loop(n, n, a.data(), x.data(), y.data()); }, 0.05);
      std::printf("  %-16s %10.1f %8.2f\n", label, s * 1e9, double(n * n) / (s * 1e9));
    };
    row("in order", in_order);
    row("down", down);
    row("down, long", down_long);
    if (__builtin_cpu_supports("fma")) {
      row("down, fused", down_fused);
      row("long, fused", down_long_fused);
    }
    row("loads", staged<0>);
    row("products", staged<1>);
    row("turned", staged<2>);
    row("turned, in order", staged<3>);
    print_library(argv[1], "library", n, a, x, y);
    if (argc > 2) print_library(argv[2], "other", n, a, x, y);
    std::vector<float> ca = input_of<float>(Input::random, 2 * n * n, 3),
                       cx = input_of<float>(Input::random, 2 * n, 4), cy(2 * n);
    auto complex_row = [&](const char* label, auto loop) {
      double s = best_of_batches([&] { loop(n, n, ca.data(), cx.data(), cy.data()); }, 0.05);
      std::printf("  %-16s %10.1f %8.2f\n", label, s * 1e9, double(n * n) / (s * 1e9));
    };
    complex_row("c loads", complex_staged<0>);
    complex_row("c half turned", complex_staged<1>);
    complex_row("c in order", complex_staged<2>);
    print_library(argv[1], "c library", n, ca, cx, cy, true);
    if (argc > 2) print_library(argv[2], "c other", n, ca, cx, cy, true);
  }
  return 0;
}
