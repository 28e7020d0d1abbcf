// What bounds ZGEMV and CGEMV without transposition at orders 32 to 256: the library adds each element's
// column products to it one after another, in the order of the columns, each product t·a rounded first
// (a times the real part of t, rounded, plus the rounded product of the swapped parts of a by its imaginary
// part: the kernel is unfused), where t = alpha·x. It times, in cycles a call with alpha (0.5, 0.25) and beta
// 1, each build's call beside three loops of AVX with fused multiply-adds on the same arrays: `panels` makes
// those operations a pass over y for each four columns, as the library does; `registers` the same operations
// with a block of rows of y held in registers across all the columns, which leaves every element's additions
// in their order but walks A across its columns; `free` makes the passes of `panels` with each column's two
// products fused into y, as a library free to choose its order can. It checks that both loops in order give
// the library's bits.
//
//     cmake --build build --target script_complex_gemv_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/complex_gemv_floor build/libvorn.so [OTHER.so]
#include <immintrin.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using Gemv = void(const char*, const Int*, const Int*, const void*, const void*, const Int*, const void*,
                  const Int*, const void*, void*, const Int*, std::size_t);

/// The AVX register of complex numbers of one precision, and its operations.
template <class R>
struct Lanes;

template <>
struct Lanes<double> {
  using V = __m256d;
  static constexpr int complexes = 2;
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V splat(double x) { return _mm256_set1_pd(x); }
  static V signs() { return _mm256_setr_pd(-1, 1, -1, 1); }
  static V swap(V v) { return _mm256_permute_pd(v, 5); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V fma(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
};

template <>
struct Lanes<float> {
  using V = __m256;
  static constexpr int complexes = 4;
  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V splat(float x) { return _mm256_set1_ps(x); }
  static V signs() { return _mm256_setr_ps(-1, 1, -1, 1, -1, 1, -1, 1); }
  static V swap(V v) { return _mm256_permute_ps(v, 0xb1); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
};

/// alpha·x[j], each part rounded from two rounded products, as the registers that multiply a column: its
/// real part in every lane, and its imaginary part with the signs of the swapped product.
template <class R>
void scaled(Int n, const R* alpha, const R* x, typename Lanes<R>::V* re, typename Lanes<R>::V* im) {
  using L = Lanes<R>;
  for (Int j = 0; j < n; ++j) {
    re[j] = L::splat(alpha[0] * x[2 * j] - alpha[1] * x[2 * j + 1]);
    im[j] = L::mul(L::splat(alpha[0] * x[2 * j + 1] + alpha[1] * x[2 * j]), L::signs());
  }
}

/// t·a as the library's kernels form it, unfused.
template <class R>
[[gnu::always_inline]] inline typename Lanes<R>::V product(typename Lanes<R>::V re, typename Lanes<R>::V im,
                                                           typename Lanes<R>::V a) {
  using L = Lanes<R>;
  return L::add(L::mul(a, re), L::mul(L::swap(a), im));
}

/// y += A·t, a pass over y for each four columns; m a multiple of a register's complex numbers.
template <class R>
[[gnu::noinline]] void panels(Int m, Int n, const R* a, const typename Lanes<R>::V* re,
                              const typename Lanes<R>::V* im, R* y) {
  using L = Lanes<R>;
  for (Int j = 0; j + 4 <= n; j += 4)
    for (Int i = 0; i < 2 * m; i += 2 * L::complexes) {
      typename L::V sum = L::load(y + i);
      for (Int k = j; k < j + 4; ++k) sum = L::add(sum, product<R>(re[k], im[k], L::load(a + 2 * k * m + i)));
      L::store(y + i, sum);
    }
}

/// The same additions, four registers of y kept across all the columns.
template <class R>
[[gnu::noinline]] void registers(Int m, Int n, const R* a, const typename Lanes<R>::V* re,
                                 const typename Lanes<R>::V* im, R* y) {
  using L = Lanes<R>;
  constexpr int held = 4, rows = held * 2 * L::complexes;
  for (Int i = 0; i < 2 * m; i += rows) {
    typename L::V sums[held];
    for (int r = 0; r < held; ++r) sums[r] = L::load(y + i + r * 2 * L::complexes);
    for (Int k = 0; k < n; ++k)
      for (int r = 0; r < held; ++r)
        sums[r] =
            L::add(sums[r], product<R>(re[k], im[k], L::load(a + 2 * k * m + i + r * 2 * L::complexes)));
    for (int r = 0; r < held; ++r) L::store(y + i + r * 2 * L::complexes, sums[r]);
  }
}

/// y += A·t in a pass for each four columns, in any order: each column's two products fused into y.
template <class R>
[[gnu::noinline]] void free_order(Int m, Int n, const R* a, const typename Lanes<R>::V* re,
                                  const typename Lanes<R>::V* im, R* y) {
  using L = Lanes<R>;
  for (Int j = 0; j + 4 <= n; j += 4)
    for (Int i = 0; i < 2 * m; i += 2 * L::complexes) {
      typename L::V sum = L::load(y + i);
      for (Int k = j; k < j + 4; ++k) {
        typename L::V column = L::load(a + 2 * k * m + i);
        sum = L::fma(L::swap(column), im[k], L::fma(column, re[k], sum));
      }
      L::store(y + i, sum);
    }
}

/// The multipliers of the widest matrix.
template <class R>
struct Multipliers {
  typename Lanes<R>::V re[256], im[256];
};

template <class R>
void print_floor(const Library& library, const Library* other, const char* name, double cycle) {
  Gemv* gemv = library.find<Gemv>(name);
  Gemv* other_gemv = other ? other->find<Gemv>(name) : nullptr;
  const R alpha[2] = {R(0.5), R(0.25)}, beta[2] = {1, 0};
  const Int one = 1;
  std::printf("%5s %10s %10s %10s %10s %10s  %s\n", "n", name, "panels", "registers", "free", "other",
              "same bits");
  for (Int n : {32, 64, 128, 256}) {
    std::mt19937_64 engine(1);
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::vector<R> a(2 * n * n), x(2 * n), y(2 * n);
    Multipliers<R> columns;
    auto* re = columns.re;
    auto* im = columns.im;
    for (R& v : a) v = R(uniform(engine));
    for (R& v : x) v = R(uniform(engine));
    for (R& v : y) v = R(uniform(engine));
    // One call of each from the same y, for the bits.
    std::vector<R> by_library = y, by_panels = y, by_registers = y;
    gemv("N", &n, &n, alpha, a.data(), &n, x.data(), &one, beta, by_library.data(), &one, 1);
    scaled(n, alpha, x.data(), re, im);
    panels(n, n, a.data(), re, im, by_panels.data());
    registers(n, n, a.data(), re, im, by_registers.data());
    bool same = std::memcmp(by_library.data(), by_panels.data(), y.size() * sizeof(R)) == 0 &&
                std::memcmp(by_library.data(), by_registers.data(), y.size() * sizeof(R)) == 0;
    const long calls = 200'000 / n;
    auto cycles = [&](auto body) { return cycles_per_call(body, calls, cycle); };
    double ours =
        cycles([&] { gemv("N", &n, &n, alpha, a.data(), &n, x.data(), &one, beta, y.data(), &one, 1); });
    double in_panels = cycles([&] {
      scaled(n, alpha, x.data(), re, im);
      panels(n, n, a.data(), re, im, y.data());
    });
    double in_registers = cycles([&] {
      scaled(n, alpha, x.data(), re, im);
      registers(n, n, a.data(), re, im, y.data());
    });
    double free = cycles([&] {
      scaled(n, alpha, x.data(), re, im);
      free_order(n, n, a.data(), re, im, y.data());
    });
    double theirs = other_gemv ? cycles([&] {
      other_gemv("N", &n, &n, alpha, a.data(), &n, x.data(), &one, beta, y.data(), &one, 1);
    })
                               : 0.0;
    std::printf("%5ld %10.0f %10.0f %10.0f %10.0f %10.0f  %s\n", long(n), ours, in_panels, in_registers, free,
                theirs, same ? "yes" : "no");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s libvorn.so [OTHER.so]\n", argv[0]), 2;
  Library library{dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)};
  if (!library.handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  Library other{argc > 2 ? dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) : nullptr};
  if (argc > 2 && !other.handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  const double cycle = cycle_seconds();
  print_floor<double>(library, argc > 2 ? &other : nullptr, "zgemv_", cycle);
  print_floor<float>(library, argc > 2 ? &other : nullptr, "cgemv_", cycle);
  return 0;
}
