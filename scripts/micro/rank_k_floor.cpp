// What bounds the rank-k updates of a small order, xSYRK from order 12 to 64: their diagonal kernel adds each
// product of a chunk's rows with a mirrored row to its sum unfused, the product rounded first. A real term is
// a product and an addition; a complex one, per lane, two products and a difference for the real part, two
// products and a sum for the imaginary one, and two additions to the sums: eight vector operations for the
// work that four fused multiply-adds do. For each order it times each library's call (lower, not transposed,
// depth equal to the order, alpha 1/64 and beta 1, as the bench calls it), and beside them two loops of AVX
// over the kernel's own tiles alone, from a copy of A whose rows run down the lanes (the kernel's panels: two
// vectors of rows, or one of complex rows with its imaginary parts) by four mirrored rows at a time:
// `unfused` makes the kernel's operations, and `fused` the same products with fused multiply-adds in a free
// order. Neither writes C or copies A, so each is less than a call must do. Above order 32 ZSYRK makes only
// its diagonal blocks of 32 with the kernel, and the rectangles beside them are double-complex products; the
// loops still model them as the kernel's tiles.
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

#include "level3_faces.h"
#include "timing.h"
#include "two_builds.h"

namespace {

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

/// A's rows in panels, two vectors at each depth l: in complex elements the real parts of a panel's `lanes`
/// rows and then their imaginary parts, in real ones twice as many rows.
template <class R, bool Complex>
struct Panels {
  static constexpr Int lanes = 32 / sizeof(R), rows = Complex ? lanes : 2 * lanes, stride = 2 * lanes;
  Int n, panels;
  std::vector<R> data;

  explicit Panels(Int order) : n(order), panels((order + rows - 1) / rows), data(panels * order * stride) {
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = R(1) / R(3 + i % 7);
  }
  const R* at(Int panel, Int l) const { return data.data() + (panel * n + l) * stride; }
  /// Row r at depth l, or its real part.
  const R* row(Int r, Int l) const { return at(r / rows, l) + r % rows; }
};

/// The tiles of the lower triangle that the kernel makes: each panel of rows against the mirrored rows from
/// the first to its last, four at a time; `Fused` chooses the operations. The sums go to `out`.
template <class R, bool Complex, bool Fused>
void tiles(const Panels<R, Complex>& a, R* out) {
  using A = Avx<R>;
  using V = typename A::V;
  constexpr Int stride = Panels<R, Complex>::stride, lanes = Panels<R, Complex>::lanes;
  for (Int p = 0; p < a.panels; ++p) {
    Int reached = std::min(a.n, (p + 1) * a.rows);
    for (Int first = 0; first < reached; first += 4) {
      // Two vectors of sums for each mirrored row: the real and imaginary parts, or two vectors of rows.
      V lo[4], hi[4];
      // Where each mirrored row lies.
      const R* f[4];
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        lo[j] = hi[j] = A::zero();
        f[j] = a.row(std::min(first + j, a.n - 1), 0);
      }
      const R* x = a.at(p, 0);
      for (Int l = 0; l < a.n; ++l, x += stride) {
        const V x_lo = A::load(x), x_hi = A::load(x + lanes);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
          const V f_re = A::splat(f[j] + l * stride);
          if constexpr (!Complex) {
            if constexpr (Fused) {
              lo[j] = A::fmadd(x_lo, f_re, lo[j]);
              hi[j] = A::fmadd(x_hi, f_re, hi[j]);
            } else {
              lo[j] = A::add(lo[j], A::mul(x_lo, f_re));
              hi[j] = A::add(hi[j], A::mul(x_hi, f_re));
            }
            continue;
          }
          const V f_im = A::splat(f[j] + l * stride + lanes);
          if constexpr (Fused) {
            lo[j] = A::fnmadd(x_hi, f_im, A::fmadd(x_lo, f_re, lo[j]));
            hi[j] = A::fmadd(x_hi, f_re, A::fmadd(x_lo, f_im, hi[j]));
          } else {
            lo[j] = A::add(lo[j], A::sub(A::mul(x_lo, f_re), A::mul(x_hi, f_im)));
            hi[j] = A::add(hi[j], A::add(A::mul(x_lo, f_im), A::mul(x_hi, f_re)));
          }
        }
      }
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        A::store(out + 2 * j * lanes, lo[j]);
        A::store(out + (2 * j + 1) * lanes, hi[j]);
      }
    }
  }
}

template <class E>
void order(const std::vector<Library>& libraries, const std::vector<std::string>& names, Int n) {
  using R = Real<E>;
  std::vector<E> a(n * n), c(n * n), kept(n * n);
  for (Int i = 0; i < n * n; ++i) {
    a[i] = E(R(1) / R(2 + i % 5));
    if constexpr (is_complex<E>) a[i] += E(0, R(-1) / R(3 + i % 7));
    kept[i] = E(R(0.5));
  }
  const E alpha(R(1.0 / 64)), one(1);
  const std::string name = std::string(1, prefix<E>) + "syrk";
  std::printf("%s %3ld:", name.c_str(), long(n));
  for (std::size_t b = 0; b < libraries.size(); ++b) {
    auto* syrk = libraries[b].find<Rank<E, E>>(name + "_");
    double s = best_of_batches(
        [&] {
          std::memcpy(static_cast<void*>(c.data()), kept.data(), c.size() * sizeof(E));
          syrk("L", "N", &n, &n, &alpha, a.data(), &n, &one, c.data(), &n, 1, 1);
        },
        0.05);
    std::printf(" %s %9.0f", names[b].c_str(), s * 1e9);
  }
  const Panels<R, is_complex<E>> panels(n);
  std::vector<R> out(8 * Panels<R, is_complex<E>>::lanes);
  double unfused = best_of_batches([&] { tiles<R, is_complex<E>, false>(panels, out.data()); }, 0.05);
  double fused = best_of_batches([&] { tiles<R, is_complex<E>, true>(panels, out.data()); }, 0.05);
  std::printf("  unfused %9.0f  fused %9.0f ns\n", unfused * 1e9, fused * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  auto [libraries, names, orders] = libraries_and_orders(argc, argv, {12, 24, 32, 48, 64});
  if (libraries.empty()) return 2;
  for (Int n : orders) order<float>(libraries, names, n);
  for (Int n : orders) order<double>(libraries, names, n);
  for (Int n : orders) order<std::complex<float>>(libraries, names, n);
  for (Int n : orders) order<std::complex<double>>(libraries, names, n);
  return 0;
}
