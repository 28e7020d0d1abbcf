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
//
// Then, once, the kernel's step of 12 rows by 2 columns alone, written out as the kernel has it, through 64
// steps of a panel for each of 32 pairs of columns of B, 64 apart as in a product of order 64: with the
// panel's step fixed or walking through the panel, and with every pair of columns on the same 2 KB of B or on
// 8 KB, 16 KB or 64 KB of it in turn.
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
#include "zgemm_orders.h"

using namespace vorn;
using namespace vorn::blas::zgemm;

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

// The step of the kernel's 12 rows by 2 columns: registers 12 and 13 hold the first vector of the step's real
// and imaginary parts, 14 a part of B, 15 the product, 0 to 11 the sums.
// clang-format off
#define HELD(vector) "vmulpd %%ymm14, " vector ", %%ymm15\n\t"
#define READ(offset) "vmulpd " offset "(%[a]), %%ymm14, %%ymm15\n\t"
#define ADD(sum) "vaddpd %%ymm15, %%ymm" sum ", %%ymm" sum "\n\t"
#define SUB(sum) "vsubpd %%ymm15, %%ymm" sum ", %%ymm" sum "\n\t"
#define RE_B(r0, r1, r2, i0, i1, i2, b) "vbroadcastsd " b ", %%ymm14\n\t" HELD("%%ymm12") ADD(r0) READ("32") \
  ADD(r1) READ("64") ADD(r2) HELD("%%ymm13") ADD(i0) READ("128") ADD(i1) READ("160") ADD(i2)
#define IM_B(r0, r1, r2, i0, i1, i2, b) "vbroadcastsd " b ", %%ymm14\n\t" HELD("%%ymm12") ADD(i0) READ("32") \
  ADD(i1) READ("64") ADD(i2) HELD("%%ymm13") SUB(r0) READ("128") SUB(r1) READ("160") SUB(r2)
// clang-format on

/// Nanoseconds a multiply-add of the step alone, 64 steps a pair of columns, over `pairs` pairs of B in turn.
double step_nanoseconds(const double* a, const double* b, Index pairs, bool a_walks) {
  constexpr Index steps = 64, ld_bytes = 64 * 16, step_bytes = 192;
  const Index a_step = a_walks ? step_bytes : 0;
  double seconds = best_of(200,
                           [&] {
                             for (Index j = 0; j < 32; ++j) {
                               const double *at = a, *bt = b + (j % pairs) * 2 * ld_bytes / 8;
                               Index n = steps;
                               asm volatile(
          "vxorpd %%ymm0, %%ymm0, %%ymm0\n\tvxorpd %%ymm1, %%ymm1, %%ymm1\n\tvxorpd %%ymm2, %%ymm2, %%ymm2\n\t"
          "vxorpd %%ymm3, %%ymm3, %%ymm3\n\tvxorpd %%ymm4, %%ymm4, %%ymm4\n\tvxorpd %%ymm5, %%ymm5, %%ymm5\n\t"
          "vxorpd %%ymm6, %%ymm6, %%ymm6\n\tvxorpd %%ymm7, %%ymm7, %%ymm7\n\tvxorpd %%ymm8, %%ymm8, %%ymm8\n\t"
          "vxorpd %%ymm9, %%ymm9, %%ymm9\n\tvxorpd %%ymm10, %%ymm10, %%ymm10\n\t"
          "vxorpd %%ymm11, %%ymm11, %%ymm11\n\t"
          "1:\n\t"
          "vmovupd (%[a]), %%ymm12\n\tvmovupd 96(%[a]), %%ymm13\n\t"  //
          RE_B("0", "1", "2", "3", "4", "5", "(%[b])") RE_B("6", "7", "8", "9", "10", "11", "(%[b],%[ld])")
              IM_B("0", "1", "2", "3", "4", "5", "8(%[b])") IM_B("6", "7", "8", "9", "10", "11", "8(%[b],%[ld])")
          "add $16, %[b]\n\tadd %[as], %[a]\n\tdec %[n]\n\tjnz 1b"
          : [n] "+r"(n), [a] "+r"(at), [b] "+r"(bt)
          : [ld] "r"(ld_bytes), [as] "r"(a_step)
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
            "xmm12", "xmm13", "xmm14", "xmm15");
                             }
                           });
  return 1e9 * seconds / double(32 * steps * 24);
}
#undef HELD
#undef READ
#undef ADD
#undef SUB
#undef RE_B
#undef IM_B

void time_step_alone() {
  std::vector<double> a(64 * 24, 0.5), b(32 * 2 * 64 * 2, 0.25);
  constexpr int rounds = 7;
  const Index footprints[] = {1, 4, 8, 32};  // pairs of columns: 2, 8, 16 and 64 KB of B
  std::vector<double> figures[2][4], bound;
  for (int round = 0; round < rounds; ++round) {
    for (int walks = 0; walks < 2; ++walks)
      for (int f = 0; f < 4; ++f)
        figures[walks][f].push_back(step_nanoseconds(a.data(), b.data(), footprints[f], walks == 1));
    bound.push_back(pair_nanoseconds());
  }
  auto median = [&](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[rounds / 2];
  };
  for (int walks = 0; walks < 2; ++walks)
    std::printf("the step alone, ns a multiply-add, A %s, B of 2, 8, 16, 64 KB: %.3f %.3f %.3f %.3f\n",
                walks ? "walking" : "fixed", median(figures[walks][0]), median(figures[walks][1]),
                median(figures[walks][2]), median(figures[walks][3]));
  std::printf("bound %.3f\n", median(bound));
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
  auto [orders, yard] = orders_and_yard(argc, argv, {24, 32, 48, 64});
  for (Int n : orders) time_order(n, yard);
  time_step_alone();
}
