// What bounds the complex rank-k updates of a small order, CSYRK and ZSYRK from order 12 to 64: their
// diagonal kernel adds each product of a chunk's rows with a mirrored row to its sum unfused, the product
// rounded as the scalar form rounds it: per lane, two products and a difference for the real part, two
// products and a sum for the imaginary one, then two additions to the sums, eight vector operations for the
// work that four fused multiply-adds do. For each order it times each library's call (lower, not transposed,
// depth equal to the order, alpha 1/64 and beta 1, as the bench calls it), and beside them two loops of AVX
// over the kernel's own tiles alone, from a copy of A whose rows run down the lanes (four in double, eight in
// single, the kernel's panels) by four mirrored rows at a time: `unfused` makes the kernel's operations, and
// `fused` the same products with fused multiply-adds in a free order. Neither writes C or copies A, so each
// is less than a call must do. Above order 32 ZSYRK makes only its diagonal blocks of 32 with the kernel, and
// the rectangles beside them are double-complex products; the loops still model them as the kernel's tiles.
//
//     cmake --build build --target script_rank_k_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/rank_k_floor build/libvorn.so [OTHER.so]... [N]...
//
// Without orders it takes 12, 24, 32, 48 and 64. It prints nanoseconds a call.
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

template <class R>
using Syrk = void(const char*, const char*, const Int*, const Int*, const std::complex<R>*,
                  const std::complex<R>*, const Int*, const std::complex<R>*, std::complex<R>*, const Int*,
                  std::size_t, std::size_t);

/// The vector of one precision, eight floats or four doubles.
template <class R>
struct Avx;
template <>
struct Avx<float> {
  using V = __m256;
  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static V splat(const float* p) { return _mm256_broadcast_ss(p); }
  static V zero() { return _mm256_setzero_ps(); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
  static void store(float* p, V a) { _mm256_storeu_ps(p, a); }
};
template <>
struct Avx<double> {
  using V = __m256d;
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static V splat(const double* p) { return _mm256_broadcast_sd(p); }
  static V zero() { return _mm256_setzero_pd(); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
  static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
  static void store(double* p, V a) { _mm256_storeu_pd(p, a); }
};

/// A's rows in panels of `lanes`: at depth l, the real parts of a panel's rows and then their imaginary
/// parts.
template <class R>
struct Panels {
  static constexpr Int lanes = 32 / sizeof(R);
  Int n, panels;
  std::vector<R> data;

  explicit Panels(Int order)
      : n(order), panels((order + lanes - 1) / lanes), data(panels * order * 2 * lanes) {
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = R(1) / R(3 + i % 7);
  }
  const R* at(Int panel, Int l) const { return data.data() + (panel * n + l) * 2 * lanes; }
  /// The parts of row r at depth l.
  const R* re(Int r, Int l) const { return at(r / lanes, l) + r % lanes; }
  const R* im(Int r, Int l) const { return re(r, l) + lanes; }
};

/// The tiles of the lower triangle that the kernel makes: each panel of rows against the mirrored rows from
/// the first to its last, four at a time; `Fused` chooses the operations. The sums go to `out`.
template <class R, bool Fused>
void tiles(const Panels<R>& a, R* out) {
  using A = Avx<R>;
  using V = typename A::V;
  for (Int p = 0; p < a.panels; ++p) {
    Int reached = std::min(a.n, (p + 1) * a.lanes);
    for (Int first = 0; first < reached; first += 4) {
      V re[4], im[4];
      // Where the parts of each mirrored row lie, and how far apart along the depth.
      const R* f[4];
      constexpr Int stride = 2 * Panels<R>::lanes;
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        re[j] = im[j] = A::zero();
        f[j] = a.re(std::min(first + j, a.n - 1), 0);
      }
      const R* x = a.at(p, 0);
      for (Int l = 0; l < a.n; ++l, x += stride) {
        const V x_re = A::load(x), x_im = A::load(x + a.lanes);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
          const V f_re = A::splat(f[j] + l * stride), f_im = A::splat(f[j] + l * stride + a.lanes);
          if constexpr (Fused) {
            re[j] = A::fnmadd(x_im, f_im, A::fmadd(x_re, f_re, re[j]));
            im[j] = A::fmadd(x_im, f_re, A::fmadd(x_re, f_im, im[j]));
          } else {
            re[j] = A::add(re[j], A::sub(A::mul(x_re, f_re), A::mul(x_im, f_im)));
            im[j] = A::add(im[j], A::add(A::mul(x_re, f_im), A::mul(x_im, f_re)));
          }
        }
      }
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        A::store(out + 2 * j * a.lanes, re[j]);
        A::store(out + (2 * j + 1) * a.lanes, im[j]);
      }
    }
  }
}

template <class R>
void order(const std::vector<Library>& libraries, const std::vector<std::string>& names, Int n) {
  using Z = std::complex<R>;
  std::vector<Z> a(n * n), c(n * n), kept(n * n);
  for (Int i = 0; i < n * n; ++i)
    a[i] = Z(R(1) / R(2 + i % 5), R(-1) / R(3 + i % 7)), kept[i] = Z(R(0.5), R(0));
  const Z alpha(R(1.0 / 64)), one(1);
  const char* name = sizeof(R) == 4 ? "csyrk" : "zsyrk";
  std::printf("%s %3ld:", name, long(n));
  for (std::size_t b = 0; b < libraries.size(); ++b) {
    auto* syrk = libraries[b].find<Syrk<R>>(std::string(name) + "_");
    double s = best_of_batches(
        [&] {
          std::memcpy(static_cast<void*>(c.data()), kept.data(), c.size() * sizeof(Z));
          syrk("L", "N", &n, &n, &alpha, a.data(), &n, &one, c.data(), &n, 1, 1);
        },
        0.05);
    std::printf(" %s %9.0f", names[b].c_str(), s * 1e9);
  }
  const Panels<R> panels(n);
  std::vector<R> out(8 * Panels<R>::lanes);
  double unfused = best_of_batches([&] { tiles<R, false>(panels, out.data()); }, 0.05);
  double fused = best_of_batches([&] { tiles<R, true>(panels, out.data()); }, 0.05);
  std::printf("  unfused %9.0f  fused %9.0f ns\n", unfused * 1e9, fused * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Library> libraries;
  std::vector<std::string> names;
  std::vector<Int> orders;
  for (int i = 1; i < argc; ++i) {
    if (std::strchr(argv[i], '/')) {
      void* handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
      if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
      libraries.push_back({handle});
      names.push_back("lib" + std::to_string(libraries.size()));
    } else {
      orders.push_back(std::atoll(argv[i]));
    }
  }
  if (libraries.empty())
    return std::fprintf(stderr, "usage: %s build/libvorn.so [OTHER.so]... [N]...\n", argv[0]), 2;
  if (orders.empty()) orders = {12, 24, 32, 48, 64};
  for (Int n : orders) order<float>(libraries, names, n);
  for (Int n : orders) order<double>(libraries, names, n);
  return 0;
}
