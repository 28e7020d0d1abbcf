// What the machine can do at best.
#include "harness.h"

namespace vorn::bench {
namespace {

// Each sum waits for its own previous value, so several must be in flight to keep the multiply-add
// units busy. Twelve sums and the factor take 13 of the 16 AVX registers; many more would spill to
// memory.
constexpr int chains = 12;
constexpr Index steps = 1'000'000;

// The target attribute allows AVX and FMA in this function whatever flags the rest is built with.
// All operands stay zero, so no run meets overflow or subnormal numbers.
template <Real R>
[[gnu::target("avx,fma")]] void fused_chains() {
  using Register [[gnu::vector_size(32)]] = R;
  Register sums[chains] = {}, factor = {};
  for (Index step = 0; step < steps; ++step) {
#pragma GCC unroll chains
    for (Register& sum : sums) {
      if constexpr (is_single<R>) {
        asm volatile("vfmadd231ps %1, %1, %0" : "+x"(sum) : "x"(factor));
      } else {
        asm volatile("vfmadd231pd %1, %1, %0" : "+x"(sum) : "x"(factor));
      }
    }
  }
}

}  // namespace

template <Scalar T>
Subject peak(int threads) {
  using R = RealOf<T>;
  return {named<R>("peak"), threads, [threads] {
            // A fused multiply-add counts as two operations a lane: 2·8·12·1,000,000 = 192 million
            // a thread in single precision, half that in double. Every thread runs the whole loop,
            // hence the factor `threads`.
            return Job{operations(2.0 * (32 / sizeof(R)) * chains * steps * threads), [] {
#pragma omp parallel
                         fused_chains<R>();
                       }};
          }};
}
VORN_INSTANTIATE(peak);

Subject unfused_peak() {
  return {"dpeak/sse", 1, [] {
            constexpr int pairs = 8;
            // Two lanes, each with one multiplication and one addition, give the 4. Eight pairs
            // fill all 16 SSE registers.
            return Job{operations(4.0 * pairs * steps), [] {
                         using Register [[gnu::vector_size(16)]] = double;
                         Register products[pairs] = {}, sums[pairs] = {};
                         for (Index step = 0; step < steps; ++step) {
#pragma GCC unroll pairs
                           for (int i = 0; i < pairs; ++i)
                             asm volatile("mulpd %0, %0; addpd %1, %1" : "+x"(products[i]), "+x"(sums[i]));
                         }
                       }};
          }};
}

Subject stream(int threads) {
  return {"stream", threads, [] {
            // Each array takes 192 MB, so that memory rather than cache sets the pace.
            constexpr Index n = 24'000'000;
            Array<double> x = zeros<double>(n), y = zeros<double>(n);
            // Three transfers an element: both arrays are read and one is written, 576 MB a run.
            return Job{bytes(3.0 * sizeof(double) * n), [x, y] {
                         double *from = x.get(), *to = y.get();
#pragma omp parallel for simd
                         for (Index i = 0; i < n; ++i) to[i] += from[i];
                       }};
          }};
}

const Cases yardsticks([] {
  for (int threads : {1, 8})
    for (const Subject& yardstick : {peak<float>(threads), peak<double>(threads), stream(threads)})
      compare(yardstick, yardstick, no_target);
});

}  // namespace vorn::bench
