// What SGEMM with A transposed of order 9 to 11 costs at least with the sums that its thin path fixes for
// each element: eight lanes of products from +0 over the whole blocks of eight steps, added by halves, then
// the steps after them in order, then beta·C + alpha·sum, nothing fused. `fixed` makes them as the library's
// lanes kernel does, on A and B where they lie, eight rows of a column of C a pass (a short last group
// repeats its last row), with none of the call around it; `free` sums each element in the order of its steps
// with fused multiply-adds, eight rows a vector, on a copy of A with its rows adjacent, as a sum free to
// reorder may, copy included. Both beside the library's call and another library's, at orders 8 to 12 with
// beta 1, in nanoseconds a call and multiply-adds a nanosecond.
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
      __m256 p[8];
#pragma GCC unroll 8
      for (__m256& s : p) s = _mm256_setzero_ps();
      for (Int step = 0; step < dealt; step += 8) {
        __m256 ys = _mm256_loadu_ps(y + step);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
          p[k] = _mm256_add_ps(p[k], _mm256_mul_ps(_mm256_loadu_ps(x[k] + step), ys));
      }
      __m256 sums = totals(p);
      for (Int step = dealt; step < n; ++step)
        sums = _mm256_add_ps(sums, _mm256_mul_ps(after[step - dealt], _mm256_broadcast_ss(y + step)));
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
  return 0;
}
