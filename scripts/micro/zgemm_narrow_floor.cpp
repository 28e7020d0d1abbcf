// Times a small double-complex product of the narrow path five ways: through the entry as a program calls it;
// as the kernel alone that makes it on C where it lies; as the panel kernel alone on a panel gathered from A;
// as one panel that holds its sums in C, packed first, the way 7 to 12 rows go; and as a floor, a plain AVX
// loop that gives each element exactly the operations that the panels fix (each part one running sum in the
// order of the depth: the real part adds Re a·Re b and then subtracts Im a·Im b, the imaginary part adds Im
// a·Re b and then Re a·Im b, the first column these two the other way round), with A, B and C where they lie
// and nothing else. With another library's path, its entry too. NN, alpha 1, beta 1, operands in the
// first-level cache; nanoseconds a call, best of batches.
//
//     cmake --build build --target script_zgemm_narrow_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/zgemm_narrow_floor [YARD.so] [N...]
//
// Without orders it takes 4, 6, 8, 12, 16 and 24. The gap between the floor and the kernel is what the kernel
// loses to its blocks and loads; between the kernel and the entry, the cost of the call around it.
#include <dlfcn.h>
#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "blas/gemm/zgemm/direct_kernel.h"
#include "blas/gemm/zgemm/panel_kernel.h"
#include "frame/isa.h"
#include "timing.h"
#include "zgemm_orders.h"

using namespace vorn;
using namespace vorn::blas::zgemm;

namespace {

/// C += A·B with the panels' operations and nothing else: four columns at a time, each in two registers of
/// two rows, so that eight sums run side by side; n a multiple of 4.
[[gnu::target("avx")]] void floor_loop(Int n, const Complex64* a, const Complex64* b, Complex64* c) {
  for (Int j = 0; j < n; j += 4)
    for (Int i = 0; i < n; i += 4) {
      __m256d sum[4][2];
      _Pragma("GCC unroll 4") for (int t = 0; t < 4; ++t) _Pragma("GCC unroll 2") for (int r = 0; r < 2; ++r)
          sum[t][r] = _mm256_loadu_pd(&c[i + 2 * r + (j + t) * n].re);
      for (Int k = 0; k < n; ++k) {
        __m256d x[2], turned[2];
        _Pragma("GCC unroll 2") for (int r = 0; r < 2; ++r) {
          x[r] = _mm256_loadu_pd(&a[i + 2 * r + k * n].re);
          turned[r] = _mm256_permute_pd(x[r], 5);
        }
        _Pragma("GCC unroll 4") for (int t = 0; t < 4; ++t) {
          const Complex64& y = b[k + (j + t) * n];
          _Pragma("GCC unroll 2") for (int r = 0; r < 2; ++r) {
            if (j == 0 && t == 0) {
              __m256d both = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&y.re));
              sum[t][r] = _mm256_add_pd(sum[t][r], _mm256_mul_pd(_mm256_movedup_pd(x[r]), both));
              sum[t][r] = _mm256_addsub_pd(
                  sum[t][r], _mm256_mul_pd(_mm256_permute_pd(x[r], 15), _mm256_permute_pd(both, 5)));
            } else {
              sum[t][r] = _mm256_add_pd(sum[t][r], _mm256_mul_pd(x[r], _mm256_broadcast_sd(&y.re)));
              sum[t][r] = _mm256_addsub_pd(sum[t][r], _mm256_mul_pd(turned[r], _mm256_broadcast_sd(&y.im)));
            }
          }
        }
      }
      _Pragma("GCC unroll 4") for (int t = 0; t < 4; ++t) _Pragma("GCC unroll 2") for (int r = 0; r < 2; ++r)
          _mm256_storeu_pd(&c[i + 2 * r + (j + t) * n].re, sum[t][r]);
    }
}

void time_order(Int n, Gemm* yard) {
  std::mt19937 generator(1);
  std::uniform_real_distribution<double> part(-1, 1);
  auto values = [&] {
    std::vector<Complex64> v(n * n);
    for (Complex64& x : v) x = {part(generator), part(generator)};
    return v;
  };
  std::vector<Complex64> a = values(), b = values(), c = values();
  const Complex64 one{1, 0};
  auto entry = [&](Gemm* gemm) {
    return nanoseconds_a_call(
        [&] { gemm("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n, 1, 1); });
  };
  const NarrowDirectSlice slice{Matrix<const Complex64>{a.data(), n, n, n},
                                Matrix<const Complex64>{b.data(), n, n, n}, one,
                                Matrix<Complex64>{c.data(), n, n, n}};
  double kernel = nanoseconds_a_call(
      [&] { with_unfused_isa([&]<class Isa>(Isa) { narrow_direct_kernel<Isa>(slice); }); });
  std::printf("zgemm NN %ldx%ldx%ld: entry %.0f ns, kernel %.0f ns", long(n), long(n), long(n),
              entry(&zgemm_), kernel);
  bool one_panel = n <= panel_rows && n <= panel_depth;
  if (one_panel) {
    static SplitStep panel[panel_depth];
    const PanelProduct product{Matrix<const Complex64>{b.data(), n, n, n},
                               Matrix<const Complex64>{c.data(), n, n, n},
                               Matrix<Complex64>{c.data(), n, n, n}};
    const Operand<Complex64> op_a = Matrix<const Complex64>{a.data(), n, n, n};
    std::printf(", panel kernel %.0f ns", nanoseconds_a_call([&] {
                  with_unfused_isa([&]<class Isa>(Isa) { gather_and_multiply<Isa>(product, op_a, panel); });
                }));
    const PanelInC in_c{op_a, Matrix<const Complex64>{b.data(), n, n, n},
                        Matrix<Complex64>{c.data(), n, n, n}};
    std::printf(", on C %.0f ns", nanoseconds_a_call([&] {
                  with_unfused_isa([&]<class Isa>(Isa) { multiply_in_c<Isa>(in_c, panel); });
                }));
  }
  if (n % 4 == 0 && wide_vectors())
    std::printf(", floor %.0f ns", nanoseconds_a_call([&] { floor_loop(n, a.data(), b.data(), c.data()); }));
  if (yard != nullptr) std::printf(", the other library's entry %.0f ns", entry(yard));
  // Each step of each pair of rows and column is two products and two additions; four a cycle at most.
  static const double cycle = cycle_seconds();
  std::printf(", bound of four operations a cycle %.0f ns\n", 1e9 * cycle * double(n * n * n) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  auto [orders, yard] = orders_and_yard(argc, argv, {4, 6, 8, 12, 16, 24});
  for (Int n : orders) time_order(n, yard);
}
