// Times the narrow path's panel kernel alone, a chunk of the depth on one panel of rows by every column of a
// square product, against the bound of two products and two additions a cycle; and the whole call beside it.
//
//     cmake --build build --target script_zgemm_panel_rates
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/zgemm_panel_rates [YARD.so] [N...]
//
// For each order (24, 32, 48 and 64 without orders) it gives nanoseconds a complex multiply-add, the median
// of seven rounds: of the kernel that gathers a 12-row panel from A as it lies as it computes the first
// column (a chunk of the depth of at most 32, C where it lies), of the same kernel on a panel packed before
// with its sums apart from C, of the kernel that packs the panel first and then goes through as much of the
// depth as the order has, up to 64, on C where it lies, for panels of 12, 8 and 4 rows, of the entry on the
// whole product (NN, alpha 1, beta 1), and of the other library's entry if one is named. The bound is a loop
// of twelve independent products and additions, the most that the core starts.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "blas/gemm/zgemm/panel_kernel.h"
#include "frame/isa.h"
#include "timing.h"

using namespace vorn;
using namespace vorn::blas::zgemm;

using Int = std::int64_t;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const Complex64*,
                  const Complex64*, const Int*, const Complex64*, const Int*, const Complex64*, Complex64*,
                  const Int*, std::int64_t, std::int64_t);
extern "C" Gemm zgemm_;

namespace {

/// Nanoseconds of one pair of a product and an addition at 256 bits, with twelve such pairs side by side.
double pair_nanoseconds() {
  constexpr long rounds = 20000;
  double seconds = best_of(9, [] {
    long n = rounds;
    asm volatile(
        "vxorpd %%ymm14, %%ymm14, %%ymm14\n\t"
        "vxorpd %%ymm15, %%ymm15, %%ymm15\n\t"
        "1:\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm12\n\tvaddpd %%ymm12, %%ymm0, %%ymm0\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm13\n\tvaddpd %%ymm13, %%ymm1, %%ymm1\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm12\n\tvaddpd %%ymm12, %%ymm2, %%ymm2\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm13\n\tvaddpd %%ymm13, %%ymm3, %%ymm3\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm12\n\tvaddpd %%ymm12, %%ymm4, %%ymm4\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm13\n\tvaddpd %%ymm13, %%ymm5, %%ymm5\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm12\n\tvaddpd %%ymm12, %%ymm6, %%ymm6\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm13\n\tvaddpd %%ymm13, %%ymm7, %%ymm7\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm12\n\tvaddpd %%ymm12, %%ymm8, %%ymm8\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm13\n\tvaddpd %%ymm13, %%ymm9, %%ymm9\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm12\n\tvaddpd %%ymm12, %%ymm10, %%ymm10\n\t"
        "vmulpd %%ymm15, %%ymm14, %%ymm13\n\tvaddpd %%ymm13, %%ymm11, %%ymm11\n\t"
        "dec %0\n\tjnz 1b"
        : "+r"(n)
        :
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
          "xmm12", "xmm13", "xmm14", "xmm15");
  });
  return 1e9 * seconds / (rounds * 12.0);
}

void time_order(Int n, Gemm* yard) {
  std::mt19937 generator(1);
  std::uniform_real_distribution<double> part(-1, 1);
  auto values = [&](Int count) {
    std::vector<Complex64> v(count);
    for (Complex64& x : v) x = {part(generator), part(generator)};
    return v;
  };
  std::vector<Complex64> a = values(n * n), b = values(n * n), c = values(n * n);
  static SplitStep panel[panel_depth_in_c];
  const Index depth = std::min<Index>(n, panel_depth);
  auto kernel_ns = [&](Index rows, bool packed) {
    const PanelProduct product{Matrix<const Complex64>{b.data(), depth, n, n},
                               Matrix<const Complex64>{c.data(), rows, n, n},
                               Matrix<Complex64>{c.data(), rows, n, n}};
    const Operand<Complex64> op_a = Matrix<const Complex64>{a.data(), rows, depth, n};
    with_unfused_isa([&]<class Isa>(Isa) { gather_and_multiply<Isa>(product, op_a, panel); });
    double ns = nanoseconds_a_call([&] {
      with_unfused_isa([&]<class Isa>(Isa) {
        if (packed) {
          multiply_packed<Isa>({.b = product.b,
                                .c_in = Matrix<const Complex64>{c.data(), rows, n, panel_rows},
                                .c_out = Matrix<Complex64>{c.data(), rows, n, panel_rows}},
                               panel, panel_rows);
        } else {
          gather_and_multiply<Isa>(product, op_a, panel);
        }
      });
    });
    return ns / double(rows * n * depth);
  };
  auto in_c_ns = [&](Index rows) {
    const Index steps = std::min<Index>(n, panel_depth_in_c);
    const PanelInC product{Matrix<const Complex64>{a.data(), rows, steps, n},
                           Matrix<const Complex64>{b.data(), steps, n, n},
                           Matrix<Complex64>{c.data(), rows, n, n}};
    return nanoseconds_a_call(
               [&] { with_unfused_isa([&]<class Isa>(Isa) { multiply_in_c<Isa>(product, panel); }); }) /
           double(rows * n * steps);
  };
  const Complex64 one{1, 0};
  auto entry = [&](Gemm* gemm) {
    return nanoseconds_a_call([&] {
             gemm("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n, 1, 1);
           }) /
           double(n * n * n);
  };
  // Each round times every figure once; a figure is the median over the rounds.
  constexpr int rounds = 7, count = 8;
  std::vector<double> figures[count];
  for (int round = 0; round < rounds; ++round) {
    figures[0].push_back(kernel_ns(panel_rows, false));
    figures[1].push_back(kernel_ns(panel_rows, true));
    figures[2].push_back(in_c_ns(12));
    figures[3].push_back(in_c_ns(8));
    figures[4].push_back(in_c_ns(4));
    figures[5].push_back(entry(&zgemm_));
    figures[6].push_back(yard != nullptr ? entry(yard) : 0);
    figures[7].push_back(pair_nanoseconds());
  }
  auto median = [&](int i) {
    std::sort(figures[i].begin(), figures[i].end());
    return figures[i][rounds / 2];
  };
  std::printf(
      "order %2ld, ns a multiply-add: gathering 12 rows %.3f, packed before %.3f; in C 12 rows %.3f, 8 "
      "rows %.3f, 4 rows %.3f; entry %.3f",
      long(n), median(0), median(1), median(2), median(3), median(4), median(5));
  if (yard != nullptr) std::printf(", the other library's entry %.3f", median(6));
  // A multiply-add is a product and an addition on each of its two parts: one pair on half a register.
  std::printf(", bound %.3f\n", median(7));
}

}  // namespace

int main(int argc, char** argv) {
  Gemm* yard = nullptr;
  std::vector<Int> orders;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).find(".so") == std::string::npos) {
      orders.push_back(std::atol(argv[i]));
    } else if (void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL)) {
      yard = reinterpret_cast<Gemm*>(dlsym(library, "zgemm_"));
      if (auto threads = reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads")))
        threads(1);
    }
  }
  if (orders.empty()) orders = {24, 32, 48, 64};
  for (Int n : orders) time_order(n, yard);
}
