/*
 * Times single-precision complex matrix products of order n, plain and with transposed operands,
 * against the peak of as many threads.
 */
#include "blas/blas.h"
#include "harness.h"

namespace vorn::bench {
namespace {

Subject cgemm(int threads, Index n, Op op_a = Op::none, Op op_b = Op::none) {
  return {std::string("cgemm/") + letter(op_a) + letter(op_b) + '/' + std::to_string(n), threads, [=] {
            auto a = random_array<Complex32>(n * n, 1), b = random_array<Complex32>(n * n, 2);
            auto c = zeros<Complex32>(n * n);
            // A complex multiply and add takes 8 real operations, so n = 1200 counts as 13.8e9.
            return Job{8.0 * n * n * n, [=] {
                         blas::gemm(1, operand(op_a, a.get(), n, n, n), operand(op_b, b.get(), n, n, n), 1,
                                    Matrix{c.get(), n, n});
                       }};
          }};
}

const Cases cases([] {
  // On 8 threads the target falls to 0.80 * 0.70 = 0.56 of the eight-thread peak.
  constexpr double target = 0.70, kept_on_threads = 0.80;
  compare(cgemm(1, 1200), peak<float>(1), target);
  compare(cgemm(1, 1200, Op::adjoint, Op::transpose), peak<float>(1), target);
  compare(cgemm(8, 2400), peak<float>(8), kept_on_threads * target);
});

}  // namespace
}  // namespace vorn::bench
