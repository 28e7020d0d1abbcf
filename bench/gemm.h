// The matrix multiply: a subject, and the yardstick of the routines that stand on it.
#pragma once

#include "blas/blas.h"
#include "harness.h"

namespace vorn::bench {

// Turns the sizes and operation letters of a product into a named subject that allocates its
// operands only when it is timed, counting multiply-adds unless the caller gives other work.
struct Shape {
  Index m, n, k;
  std::string ops = "NN";

  std::string name() const {
    std::string sides = m == n && n == k ? "" : std::to_string(m) + "x" + std::to_string(n) + "x";
    return ops + "/" + sides + std::to_string(k);
  }
};

inline Shape square(Index n, const std::string& ops = "NN") { return {n, n, n, ops}; }

template <Scalar T>
Subject gemm(const Shape& shape, int threads, Work work) {
  return {named<T>("gemm/") + shape.name(), threads, [shape, work] {
            auto [m, n, k, ops] = shape;
            Array<T> a = random_array<T>(m * k), b = random_array<T>(k * n, 2), c = zeros<T>(m * n);
            Op op_a = option<Op>(ops[0]), op_b = option<Op>(ops[1]);
            // The leading dimension is the row count as stored: a transposed 2000 by 64 factor
            // lies as 64 by 2000, so it is k.
            Operand<T> left = operand(op_a, a.get(), m, k, op_a == Op::none ? m : k);
            Operand<T> right = operand(op_b, b.get(), k, n, op_b == Op::none ? k : n);
            Matrix<T> result(c.get(), m, n);
            // The closure holds a, b and c to keep alive the memory behind the operands' raw
            // pointers.
            return Job{work, [a, b, c, left, right, result] { blas::gemm(1, left, right, 1, result); }};
          }};
}

template <Scalar T>
Subject gemm(const Shape& shape, int threads = 1) {
  return gemm<T>(shape, threads, multiply_adds<T>(double(shape.m * shape.n * shape.k)));
}

}  // namespace vorn::bench
