// What bounds CTRMM from the right at orders 48 and 64 (lower, not transposed, not unit, alpha 1, B square):
// the problem is turned so that the triangle T = Aᵀ is on the left of Bᵀ, and cut into tiles of 32. Each
// diagonal tile is multiplied unfused, each product rounded before its difference or sum and then added to
// its line: per complex multiply-add and lane, four products and four additions, a vector operation for
// each multiply-add of eight lanes. The tiles off the diagonal are fused products, four fused multiply-adds
// for eight multiply-adds. For each order it times each library's call and beside them three AVX loops over
// panels whose lanes run across the right-hand sides (32, or what is left), real parts apart from imaginary
// ones, as the kernels keep them: `diagonal` makes the diagonal tiles' unfused operations; `fused` the same
// sums with fused multiply-adds in a free order; `off` the tiles off the diagonal, fused. None copies B,
// packs T or writes B back, so each is less than a call must do; `diagonal` + `off` is the arithmetic that
// the library's bits fix, and `fused` + `off` what another order of the diagonal would allow.
//
//     cmake --build build --target script_right_triangle_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/right_triangle_floor build/libvorn.so [OTHER.so]... [N]...
//
// Without orders it takes 48 and 64. It prints nanoseconds a call.
#include <immintrin.h>

#include <algorithm>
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

using C = std::complex<float>;
constexpr Int tile = 32, lanes = 8;

/// Lines of a panel of `Vectors` vectors of right-hand sides: the real parts, then the imaginary ones.
template <int Vectors>
struct Panel {
  std::vector<float> data;
  explicit Panel(Int lines) : data(lines * 2 * Vectors * lanes) {
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = 1.0f / float(3 + i % 7);
  }
  const float* line(Int k) const { return data.data() + k * 2 * Vectors * lanes; }
};

/// Line r of the result, for r in `lines`, is the sum over k in `depth(r)` of line k of the panel times
/// coefficient (r, k), each in one register of sums, stored to `out`.
template <int Vectors, bool Fused>
void sweep(const Panel<Vectors>& x, const float* coefficients, Int lines, const auto& depth, float* out) {
  for (Int r = 0; r < lines; ++r) {
    // Fused, each part has two sums, so that no sum waits on two multiply-adds a step.
    __m256 re[Vectors], im[Vectors], re2[Vectors], im2[Vectors];
    for (int v = 0; v < Vectors; ++v) re[v] = im[v] = re2[v] = im2[v] = _mm256_setzero_ps();
    auto [first, end] = depth(r);
    for (Int k = first; k < end; ++k) {
      const float* c = coefficients + 2 * (r * tile + k);
      const __m256 c_re = _mm256_broadcast_ss(c), c_im = _mm256_broadcast_ss(c + 1);
      const float* line = x.line(k);
#pragma GCC unroll 4
      for (int v = 0; v < Vectors; ++v) {
        const __m256 x_re = _mm256_loadu_ps(line + v * lanes),
                     x_im = _mm256_loadu_ps(line + (Vectors + v) * lanes);
        if constexpr (Fused) {
          re[v] = _mm256_fmadd_ps(x_re, c_re, re[v]);
          re2[v] = _mm256_fnmadd_ps(x_im, c_im, re2[v]);
          im[v] = _mm256_fmadd_ps(x_re, c_im, im[v]);
          im2[v] = _mm256_fmadd_ps(x_im, c_re, im2[v]);
        } else {
          re[v] = _mm256_add_ps(re[v], _mm256_sub_ps(_mm256_mul_ps(x_re, c_re), _mm256_mul_ps(x_im, c_im)));
          im[v] = _mm256_add_ps(im[v], _mm256_add_ps(_mm256_mul_ps(x_re, c_im), _mm256_mul_ps(x_im, c_re)));
        }
      }
    }
    if constexpr (Fused)
      for (int v = 0; v < Vectors; ++v)
        re[v] = _mm256_add_ps(re[v], re2[v]), im[v] = _mm256_add_ps(im[v], im2[v]);
    for (int v = 0; v < Vectors; ++v) {
      _mm256_storeu_ps(out + (2 * v) * lanes, re[v]);
      _mm256_storeu_ps(out + (2 * v + 1) * lanes, im[v]);
    }
  }
}

struct Pair {
  Int first, end;
};

/// The tiles of order n over one strip of `Vectors` vectors: the diagonal tiles (`Off` false), in the
/// diagonal loop, or the tiles below them, fused.
template <int Vectors, bool Fused, bool Off>
void strip(Int n, const Panel<Vectors>& x, const float* coefficients, float* out) {
  for (Int first = 0; first < n; first += tile) {
    Int order = std::min(tile, n - first);
    if constexpr (Off) {
      if (first > 0)
        sweep<Vectors, Fused>(
            x, coefficients, order,
            [&](Int) {
              return Pair{0, first};
            },
            out);
    } else {
      sweep<Vectors, Fused>(
          x, coefficients, order,
          [](Int r) {
            return Pair{0, r + 1};
          },
          out);
    }
  }
}

/// The loop over all strips of the call's right-hand sides, n of them: full strips of four vectors, and
/// what is left in as many vectors as it needs, at most two (the kernels' fitted panels).
template <bool Fused, bool Off>
void loop(Int n, const Panel<4>& x4, const Panel<2>& x2, const Panel<1>& x1, const float* coefficients,
          float* out) {
  Int rest = n;
  // Fused, four sums of four vectors would not fit the registers: a full strip goes as two halves.
  for (; rest >= 32; rest -= 32) {
    if constexpr (Fused) {
      strip<2, Fused, Off>(n, x2, coefficients, out);
      strip<2, Fused, Off>(n, x2, coefficients, out);
    } else {
      strip<4, Fused, Off>(n, x4, coefficients, out);
    }
  }
  for (; rest >= 16; rest -= 16) strip<2, Fused, Off>(n, x2, coefficients, out);
  for (; rest > 0; rest -= 8) strip<1, Fused, Off>(n, x1, coefficients, out);
}

void order(const std::vector<Library>& libraries, const std::vector<std::string>& names, Int n) {
  std::vector<C> a(n * n), b(n * n), kept(n * n);
  for (Int j = 0; j < n; ++j)
    for (Int i = 0; i < n; ++i) {
      a[i + j * n] =
          i == j ? C(1.125f, 0.0625f) : C(1.0f / float(4 * n + i % 5), -1.0f / float(3 * n + j % 7));
      kept[i + j * n] = C(0.5f, 1.0f / float(2 + (i + j) % 5));
    }
  const C alpha(1);
  std::printf("ctrmmR %3ld:", long(n));
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    auto* trmm = libraries[l].find<Triangular<C>>("ctrmm_");
    double s = best_of_batches(
        [&] {
          std::memcpy(static_cast<void*>(b.data()), kept.data(), b.size() * sizeof(C));
          trmm("R", "L", "N", "N", &n, &n, &alpha, a.data(), &n, b.data(), &n, 1, 1, 1, 1);
        },
        0.05);
    std::printf(" %s %7.0f", names[l].c_str(), s * 1e9);
  }
  const Panel<4> x4(n);
  const Panel<2> x2(n);
  const Panel<1> x1(n);
  std::vector<float> coefficients(2 * tile * n, 0.01f), out(8 * lanes);
  auto time = [&](auto run) { return best_of_batches(run, 0.05) * 1e9; };
  double diagonal = time([&] { loop<false, false>(n, x4, x2, x1, coefficients.data(), out.data()); });
  double fused = time([&] { loop<true, false>(n, x4, x2, x1, coefficients.data(), out.data()); });
  double off = time([&] { loop<true, true>(n, x4, x2, x1, coefficients.data(), out.data()); });
  std::printf("  diagonal %6.0f  fused %6.0f  off %6.0f ns\n", diagonal, fused, off);
}

}  // namespace

int main(int argc, char** argv) {
  auto [libraries, names, orders] = libraries_and_orders(argc, argv, {48, 64});
  if (libraries.empty()) return 2;
  for (Int n : orders) order(libraries, names, n);
  return 0;
}
