// What the C entries add to the upper-case ones, on problems so small that it can show.
#include <vorn.h>

#include "harness.h"

namespace vorn::bench {
namespace {

constexpr Index n = 4;
constexpr Index count = 1000;
constexpr double at_most_a_tenth_more = 1 / 1.1;

/// `call(a, b, c)` runs on each of many n × n matrices c, which are restored between runs.
template <class Call>
Subject small_calls(const std::string& name, Call call) {
  return {name, 1, [call] {
            constexpr Index size = n * n;
            auto inputs = random_array<double>(count * size);
            return overwriting(calls(count), inputs, count * size, [=](double* c) {
              for (Index i = 0; i < count; ++i) call(&inputs[0], &inputs[size], c + i * size);
            });
          }};
}

void c_gemm(const double* a, const double* b, double* c) { dgemm('N', 'N', n, n, n, 1, a, n, b, n, 1, c, n); }

void upper_case_gemm(const double* a, const double* b, double* c) {
  static constexpr double one = 1;
  DGEMM("N", "N", &n, &n, &n, &one, a, &n, b, &n, &one, c, &n, 1, 1);
}

void c_getrf(const double*, const double*, double* c) {
  Index pivots[n], info = 0;
  dgetrf(n, n, c, n, pivots, &info);
}

void upper_case_getrf(const double*, const double*, double* c) {
  Index pivots[n], info = 0;
  DGETRF(&n, &n, c, &n, pivots, &info);
}

const Cases cases([] {
  compare(small_calls("dgemm/capi/4", c_gemm), small_calls("DGEMM/capi/4", upper_case_gemm),
          at_most_a_tenth_more);
  compare(small_calls("dgetrf/capi/4", c_getrf), small_calls("DGETRF/capi/4", upper_case_getrf),
          at_most_a_tenth_more);
});

}  // namespace
}  // namespace vorn::bench
