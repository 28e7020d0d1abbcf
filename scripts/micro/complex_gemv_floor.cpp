// What bounds ZGEMV and CGEMV without transposition at orders 32 to 256: the library adds each element's
// column products to it one after another, in the order of the columns, each product t·a rounded first
// (a times the real part of t, rounded, plus the rounded product of the swapped parts of a by its imaginary
// part: the kernel is unfused), where t = alpha·x. It times, in cycles a call with alpha (0.5, 0.25) and beta
// 1, each build's call beside loops of AVX on the same arrays: `panels` makes those operations a pass over y
// for each four columns, as the library does; `repeated` the same passes with the parts of each element of A
// repeated as they load (movddup, movsldup, movshdup) and multiplied by registers of both parts of t, so that
// no shuffle is left; `registers` the same operations with a block of rows of y held in registers across all
// the columns, which leaves every element's additions in their order but walks A across its columns; `free`
// makes the passes of `panels` with each column's two products fused into y, as a library free to choose its
// order can; and `deferred`, also free, fuses each column's A into two sums by the two parts of t and swaps
// one of them once a pass. It checks that the loops in order give the library's bits. Every array lies on a
// cache line, as the bench's do, and then 16 bytes past one, as an allocator leaves arrays of reals, so that
// every other register of A spans two lines.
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
  static V both(double even, double odd) { return _mm256_setr_pd(even, odd, even, odd); }
  /// The real parts and the imaginary parts at p, each repeated as it loads (the second reads one real past).
  static V real_parts(const double* p) { return loaded<0>(p); }
  static V imaginary_parts(const double* p) { return loaded<1>(p); }
  template <int Offset>
  static V loaded(const double* p) {
    // Written out: the compiler would make both a shuffle of one load.
    V v;
    asm("vmovddup %1, %0" : "=x"(v) : "m"(*reinterpret_cast<const __m256d_u*>(p + Offset)));
    return v;
  }
  static V addsub(V a, V b) { return _mm256_addsub_pd(a, b); }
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
  static V both(float even, float odd) { return _mm256_setr_ps(even, odd, even, odd, even, odd, even, odd); }
  static V real_parts(const float* p) { return _mm256_moveldup_ps(_mm256_loadu_ps(p)); }
  static V imaginary_parts(const float* p) { return _mm256_movehdup_ps(_mm256_loadu_ps(p)); }
  static V addsub(V a, V b) { return _mm256_addsub_ps(a, b); }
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
#pragma GCC unroll 4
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
#pragma GCC unroll 4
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
#pragma GCC unroll 4
      for (Int k = j; k < j + 4; ++k) {
        typename L::V column = L::load(a + 2 * k * m + i);
        sum = L::fma(L::swap(column), im[k], L::fma(column, re[k], sum));
      }
      L::store(y + i, sum);
    }
}

/// The passes of `panels`, each part of A repeated as it loads and multiplied by a register of both parts of
/// t (re) or of both swapped (im): the same rounded products and additions, without a shuffle. The last rows
/// go as in `panels`, so that no read passes the matrix.
template <class R>
[[gnu::noinline]] void repeated(Int m, Int n, const R* a, const typename Lanes<R>::V* re,
                                const typename Lanes<R>::V* im, R* y) {
  using L = Lanes<R>;
  constexpr int step = 2 * L::complexes;
  for (Int j = 0; j + 4 <= n; j += 4) {
    typename L::V by_re[4], by_im[4];
    for (int k = 0; k < 4; ++k) {
      // t's parts, as `scaled` rounds them: re[k] holds its real part, im[k] its imaginary part with signs.
      R t_re = re[j + k][0], t_im = im[j + k][1];
      by_re[k] = L::both(t_re, t_im);
      by_im[k] = L::both(-t_im, t_re);
    }
    Int i = 0;
    for (; i + step < 2 * m; i += step) {
      typename L::V sum = L::load(y + i);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        const R* column = a + 2 * (j + k) * m + i;
        sum = L::add(sum, L::add(L::mul(L::real_parts(column), by_re[k]),
                                 L::mul(L::imaginary_parts(column), by_im[k])));
      }
      L::store(y + i, sum);
    }
    typename L::V sum = L::load(y + i);
    for (Int k = j; k < j + 4; ++k) sum = L::add(sum, product<R>(re[k], im[k], L::load(a + 2 * k * m + i)));
    L::store(y + i, sum);
  }
}

/// y += A·t in a pass for each four columns, in any order: each column fused into a sum by the real part of t
/// and one by its imaginary part, which are swapped and joined once a pass.
template <class R>
[[gnu::noinline]] void deferred(Int m, Int n, const R* a, const typename Lanes<R>::V* re,
                                const typename Lanes<R>::V* im, R* y) {
  using L = Lanes<R>;
  for (Int j = 0; j + 4 <= n; j += 4) {
    typename L::V by_im[4];
    for (int k = 0; k < 4; ++k) by_im[k] = L::splat(im[j + k][1]);
    for (Int i = 0; i < 2 * m; i += 2 * L::complexes) {
      typename L::V sum = L::load(y + i), swapped = L::splat(0);
#pragma GCC unroll 4
      for (Int k = j; k < j + 4; ++k) {
        typename L::V column = L::load(a + 2 * k * m + i);
        sum = L::fma(column, re[k], sum);
        swapped = L::fma(column, by_im[k - j], swapped);
      }
      L::store(y + i, L::addsub(sum, L::swap(swapped)));
    }
  }
}

/// `count` elements of R on a cache line, or `past` bytes after one.
template <class R>
struct Placed {
  std::vector<R> storage;
  R* data;
  Placed(std::size_t count, Int past) : storage(count + 64 / sizeof(R) + 16) {
    auto line = reinterpret_cast<std::uintptr_t>(storage.data()) % 64;
    data = storage.data() + ((64 - line) % 64 + past) / sizeof(R);
  }
};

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
  std::printf("%5s %5s %10s %10s %10s %10s %10s %10s %10s  %s\n", "n", "past", name, "panels", "repeated",
              "registers", "free", "deferred", "other", "same bits");
  for (Int past : {0, 16})
    for (Int n : {32, 64, 128, 256}) {
      std::mt19937_64 engine(1);
      std::uniform_real_distribution<double> uniform(-1, 1);
      Placed<R> placed_a(2 * n * n, past), placed_x(2 * n, past), placed_y(2 * n, past);
      R *a = placed_a.data, *x = placed_x.data, *y = placed_y.data;
      Multipliers<R> columns;
      auto* re = columns.re;
      auto* im = columns.im;
      for (Int i = 0; i < 2 * n * n; ++i) a[i] = R(uniform(engine));
      for (Int i = 0; i < 2 * n; ++i) x[i] = R(uniform(engine));
      for (Int i = 0; i < 2 * n; ++i) y[i] = R(uniform(engine));
      // One call of each from the same y, for the bits.
      std::vector<R> by_library(y, y + 2 * n), by_panels = by_library, by_repeated = by_library,
                                               by_registers = by_library;
      gemv("N", &n, &n, alpha, a, &n, x, &one, beta, by_library.data(), &one, 1);
      scaled(n, alpha, x, re, im);
      panels(n, n, a, re, im, by_panels.data());
      repeated(n, n, a, re, im, by_repeated.data());
      registers(n, n, a, re, im, by_registers.data());
      auto same_as_library = [&](const std::vector<R>& v) {
        return std::memcmp(by_library.data(), v.data(), v.size() * sizeof(R)) == 0;
      };
      bool same = same_as_library(by_panels) && same_as_library(by_repeated) && same_as_library(by_registers);
      const long calls = 200'000 / n;
      auto cycles = [&](auto body) { return cycles_per_call(body, calls, cycle); };
      auto loop = [&](auto order) {
        return cycles([&] {
          scaled(n, alpha, x, re, im);
          order(n, n, a, re, im, y);
        });
      };
      double ours = cycles([&] { gemv("N", &n, &n, alpha, a, &n, x, &one, beta, y, &one, 1); });
      double in_panels = loop(panels<R>), in_repeated = loop(repeated<R>), in_registers = loop(registers<R>),
             free = loop(free_order<R>), in_deferred = loop(deferred<R>);
      double theirs = other_gemv
                          ? cycles([&] { other_gemv("N", &n, &n, alpha, a, &n, x, &one, beta, y, &one, 1); })
                          : 0.0;
      std::printf("%5ld %5ld %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f  %s\n", long(n), long(past),
                  ours, in_panels, in_repeated, in_registers, free, in_deferred, theirs, same ? "yes" : "no");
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
