// What SGEMM with A transposed of order 9 to 11 costs at least with the sums that its thin path fixes for
// each element: eight lanes of products from +0 over the whole blocks of eight steps, added by halves, then
// the steps after them in order, then beta·C + alpha·sum, nothing fused. `fixed` makes them as the library's
// lanes kernel does, on A and B where they lie, eight rows of a column of C a pass (a short last group
// repeats its last row), with none of the call around it; `free` sums each element in the order of its steps
// with fused multiply-adds, eight rows a vector, on a copy of A with its rows adjacent, as a sum free to
// reorder may, copy included. Both beside the library's call and another library's, at orders 8 to 12 with
// beta 1, in nanoseconds a call and multiply-adds a nanosecond. A second table takes the thin products of one
// to three rows with A transposed (`SGEMM('T','N', 2,12,15)` and others of 8 to 40 columns and 8 to 24
// steps): the same sums as the kernel makes them there, eight columns of B leading a group against each row
// of Aᵀ in turn and written along that row of C, for all the rows and for the first alone, beside each
// library's call at beta 1 and 0.5.
//
//     cmake --build build --target script_lane_sums_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/lane_sums_floor build/libvorn.so [OTHER.so]
#include <immintrin.h>

#include <cstdio>
#include <vector>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

/// The sums of eight rows of op(A) = Aᵀ with one column of B, lane i holding row i, from eight partial sums
/// of eight lanes each: the lanes of each added by halves, as the library's kernel adds them.
[[gnu::always_inline]] inline __m256 totals(const __m256 (&p)[8]) {
  auto halves = [](__m256 a, __m256 b) {
    return _mm256_add_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
  };
  __m256 w0 = halves(p[0], p[1]), w1 = halves(p[2], p[3]), w2 = halves(p[4], p[5]), w3 = halves(p[6], p[7]);
  auto quarters = [](__m256 a, __m256 b) {
    return _mm256_add_ps(_mm256_shuffle_ps(a, b, 0x44), _mm256_shuffle_ps(a, b, 0xee));
  };
  __m256 q0 = quarters(w0, w1), q1 = quarters(w2, w3);
  return _mm256_add_ps(_mm256_shuffle_ps(q0, q1, 0x88), _mm256_shuffle_ps(q0, q1, 0xdd));
}

/// The sums of eight lines with `y` over `depth` steps in the fixed order: partial sums k of line `x[k]` from
/// +0 over the whole blocks of `dealt` steps, their `totals`, then the terms after the blocks in order, the
/// lines' steps after the blocks across them in `after`.
[[gnu::always_inline]] inline __m256 sums_of_group(const float* const (&x)[8], const __m256 (&after)[7],
                                                   const float* y, Int dealt, Int depth) {
  __m256 p[8];
#pragma GCC unroll 8
  for (__m256& s : p) s = _mm256_setzero_ps();
  for (Int step = 0; step < dealt; step += 8) {
    __m256 ys = _mm256_loadu_ps(y + step);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) p[k] = _mm256_add_ps(p[k], _mm256_mul_ps(_mm256_loadu_ps(x[k] + step), ys));
  }
  __m256 sums = totals(p);
  for (Int step = dealt; step < depth; ++step)
    sums = _mm256_add_ps(sums, _mm256_mul_ps(after[step - dealt], _mm256_broadcast_ss(y + step)));
  return sums;
}

/// C = beta·C + alpha·AᵀB in the fixed order; partial sums k belong to row k / 2 + k % 2 · 4 of a group.
[[gnu::noinline]] void fixed(Int n, const float* a, const float* b, float beta, float* c) {
  const Int dealt = n / 8 * 8;
  for (Int first = 0; first < n; first += 8) {
    const Int count = std::min<Int>(8, n - first);
    const float* x[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) x[k] = a + (first + std::min<Int>(k / 2 + k % 2 * 4, count - 1)) * n;
    __m256 after[7];
    for (Int step = dealt; step < n; ++step) {
      auto at = [&](int i) { return a[(first + std::min<Int>(i, count - 1)) * n + step]; };
      after[step - dealt] = _mm256_setr_ps(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
    }
    for (Int j = 0; j < n; ++j) {
      const float* y = b + j * n;
      __m256 sums = sums_of_group(x, after, y, dealt, n);
      float* to = c + j * n + first;
      if (count == 8) {
        _mm256_storeu_ps(to, _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(beta), _mm256_loadu_ps(to)), sums));
      } else {
        alignas(32) float each[8];
        _mm256_store_ps(each, sums);
        for (Int i = 0; i < count; ++i) to[i] = beta * to[i] + each[i];
      }
    }
  }
}

/// The same product, each element summed down its steps by fused multiply-adds, eight rows a vector, on a
/// copy of A with its rows adjacent; the rows past the last eight are summed one by one.
[[gnu::noinline, gnu::target("avx,fma")]] void free_order(Int n, const float* a, const float* b, float beta,
                                                          float* c) {
  alignas(32) float copy[64 * 64];
  for (Int i = 0; i < n; ++i)
    for (Int step = 0; step < n; ++step) copy[step * n + i] = a[i * n + step];
  const Int whole = n / 8 * 8;
  for (Int j = 0; j < n; ++j) {
    const float* y = b + j * n;
    float* to = c + j * n;
    for (Int first = 0; first < whole; first += 8) {
      __m256 sum = _mm256_mul_ps(_mm256_set1_ps(beta), _mm256_loadu_ps(to + first));
      for (Int step = 0; step < n; ++step)
        sum = _mm256_fmadd_ps(_mm256_loadu_ps(copy + step * n + first), _mm256_broadcast_ss(y + step), sum);
      _mm256_storeu_ps(to + first, sum);
    }
    for (Int i = whole; i < n; ++i) {
      float sum = beta * to[i];
      for (Int step = 0; step < n; ++step) sum += copy[step * n + i] * y[step];
      to[i] = sum;
    }
  }
}

/// The lanes of a short last group of `count` below eight sums are stored one by one.
[[gnu::always_inline]] inline void store_first(float* to, Int stride, Int count, __m256 v) {
  __m128 low = _mm256_castps256_ps128(v), high = _mm256_extractf128_ps(v, 1);
  float each[8];
  _mm_storeu_ps(each, low);
  _mm_storeu_ps(each + 4, high);
  if (count == 8) {
    to[0] = _mm_cvtss_f32(low);
    to[stride] = each[1];
    to[2 * stride] = each[2];
    to[3 * stride] = each[3];
    to[4 * stride] = _mm_cvtss_f32(high);
    to[5 * stride] = each[5];
    to[6 * stride] = each[6];
    to[7 * stride] = each[7];
    return;
  }
  for (Int i = 0; i < count; ++i) to[i * stride] = each[i];
}

/// C = beta·C + alpha·AᵀB of `m` (1 to 3) rows by `n` columns at a depth of `k` in the fixed order, as the
/// library's kernel makes a thin one: eight columns of B lead a group (a short last group repeats its last),
/// each row of Aᵀ meets them in turn, and the group's eight sums go along that row of C, `ldc` apart. With
/// `others` below `m`, only the first rows are made: what each row of C adds to a group.
[[gnu::noinline]] void fixed_thin(Int m, Int n, Int k, const float* a, Int lda, const float* b, Int ldb,
                                  float alpha, float beta, float* c, Int ldc) {
  const Int dealt = k / 8 * 8;
  for (Int first = 0; first < n; first += 8) {
    const Int count = std::min<Int>(8, n - first);
    const float* x[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = b + (first + std::min<Int>(i, count - 1)) * ldb;
    __m256 after[7];
    for (Int step = dealt; step < k; ++step)
      after[step - dealt] = _mm256_setr_ps(x[0][step], x[1][step], x[2][step], x[3][step], x[4][step],
                                           x[5][step], x[6][step], x[7][step]);
    const float* in_partial_order[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) in_partial_order[i] = x[i / 2 + i % 2 * 4];
    for (Int row = 0; row < m; ++row) {
      const float* y = a + row * lda;
      __m256 sums = _mm256_mul_ps(_mm256_set1_ps(alpha), sums_of_group(in_partial_order, after, y, dealt, k));
      float* to = c + row + first * ldc;
      auto at = [&](Int i) { return i < count ? to[i * ldc] : 0.0f; };
      if (beta != 0)
        sums = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(beta), _mm256_setr_ps(at(0), at(1), at(2), at(3),
                                                                                at(4), at(5), at(6), at(7))),
                             sums);
      store_first(to, ldc, count, sums);
    }
  }
}

/// The thin products of one to three rows with A transposed: `fixed_thin` for all the rows of C and for its
/// first row alone, beside each library's call, at beta 1 (which another library takes without a pass over
/// C) and 0.5, in nanoseconds a call.
void thin_table(int argc, char** argv) {
  struct Shape {
    Int m, n, k;
  };
  const Shape shapes[] = {{2, 12, 15}, {1, 12, 15}, {3, 12, 15}, {2, 24, 15}, {2, 12, 8},
                          {2, 26, 10}, {3, 20, 13}, {2, 12, 24}, {2, 40, 20}};
  std::printf("\nAᵀB beside a few rows, nanoseconds a call\n%-12s %5s %8s %8s %8s %8s\n", "M N K", "beta",
              "fixed", "one row", "library", "other");
  std::vector<Library> libraries;
  for (int i = 1; i < argc && i < 3; ++i)
    libraries.push_back({dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)});
  for (const Shape& s : shapes)
    for (float beta : {1.0f, 0.5f}) {
      const Int lda = s.k, ldb = s.k, ldc = s.m;
      std::vector<float> a = input_of<float>(Input::random, lda * s.m, 1),
                         b = input_of<float>(Input::random, ldb * s.n, 2),
                         c = input_of<float>(Input::random, ldc * s.n, 3);
      auto fixed_rows = [&](Int rows) {
        return 1e9 *
               best_of_batches(
                   [&] { fixed_thin(rows, s.n, s.k, a.data(), lda, b.data(), ldb, 1, beta, c.data(), ldc); },
                   0.05);
      };
      std::printf("%3ld %3ld %3ld  %5.1f %8.1f %8.1f", long(s.m), long(s.n), long(s.k), double(beta),
                  fixed_rows(s.m), fixed_rows(1));
      const float one = 1;
      for (const Library& library : libraries) {
        if (!library.handle) continue;
        auto gemm = library.find<Gemm<float>>("sgemm_");
        double t = best_of_batches(
            [&] {
              gemm("T", "N", &s.m, &s.n, &s.k, &one, a.data(), &lda, b.data(), &ldb, &beta, c.data(), &ldc, 1,
                   1);
            },
            0.05);
        std::printf(" %8.1f", 1e9 * t);
      }
      std::printf("\n");
    }
}

void print_library(const char* path, const char* label, Int n, const std::vector<float>& a,
                   const std::vector<float>& b, std::vector<float>& c) {
  Library library{dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)};
  if (!library.handle) return (void)std::fprintf(stderr, "%s\n", dlerror());
  auto gemm = library.find<Gemm<float>>("sgemm_");
  const float one = 1;
  double s = best_of_batches(
      [&] { gemm("T", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n, 1, 1); }, 0.05);
  std::printf("  %-10s %8.1f %8.2f\n", label, s * 1e9, double(n * n * n) / (s * 1e9));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s libvorn.so [OTHER.so]\n", argv[0]), 2;
  for (Int n : {8, 9, 10, 11, 12}) {
    std::vector<float> a = input_of<float>(Input::random, n * n, 1),
                       b = input_of<float>(Input::random, n * n, 2),
                       c = input_of<float>(Input::random, n * n, 3);
    std::printf("order %ld %11s %8s\n", long(n), "ns", "per ns");
    auto row = [&](const char* label, auto loop) {
      double s = best_of_batches([&] { loop(n, a.data(), b.data(), 0.5f, c.data()); }, 0.05);
      std::printf("  %-10s %8.1f %8.2f\n", label, s * 1e9, double(n * n * n) / (s * 1e9));
    };
    row("fixed", fixed);
    if (__builtin_cpu_supports("fma")) row("free", free_order);
    print_library(argv[1], "library", n, a, b, c);
    if (argc > 2) print_library(argv[2], "other", n, a, b, c);
  }
  thin_table(argc, argv);
  return 0;
}
