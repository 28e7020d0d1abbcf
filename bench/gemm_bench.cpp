#include <array>
#include <bit>

#include "blas/blas.h"
#include "frame/processor.h"
#include "harness.h"

namespace vorn::bench {
namespace {

struct Shape {
  Index m, n, k;
  std::string ops = "nn";

  std::string name() const {
    return (m == n && n == k ? "" : std::to_string(m) + "x" + std::to_string(n) + "x") + std::to_string(k) +
           "/" + ops;
  }
  double operations() const { return 2.0 * double(m * n * k); }
  double elements_moved() const { return double(m * k + k * n + 2 * m * n); }
};

Shape square(Index n, const std::string& ops = "nn") { return {n, n, n, ops}; }

template <Real T>
Subject gemm(const Shape& shape, int threads, double work) {
  return {named<T>("gemm/") + shape.name(), threads, [shape, work] {
            auto [m, n, k, ops] = shape;
            Array<T> a = random_array<T>(m * k), b = random_array<T>(k * n, 2), c = zeros<T>(m * n);
            Op op_a = option<Op>(ops[0]), op_b = option<Op>(ops[1]);
            Operand<T> left = operand(op_a, a.get(), m, k, op_a == Op::none ? m : k);
            Operand<T> right = operand(op_b, b.get(), k, n, op_b == Op::none ? k : n);
            Matrix<T> result(c.get(), m, n);
            return Job{work, [a, b, c, left, right, result] { blas::gemm(T{1}, left, right, T{1}, result); }};
          }};
}

template <Real T>
Subject gemm(const Shape& shape, int threads = 1) {
  return gemm<T>(shape, threads, shape.operations());
}

/// Operations a second in a loop of independent 128-bit multiplies and additions, as many of each.
Subject unfused_peak() {
  return {"dpeak/sse2", 1, [] {
            constexpr int chains = 8;
            constexpr Index steps = 1'000'000;
            return Job{4.0 * chains * steps, [] {
                         using Register [[gnu::vector_size(16)]] = double;
                         Register products[chains] = {}, sums[chains] = {};
                         for (Index step = 0; step < steps; ++step) {
#pragma GCC unroll chains
                           for (int i = 0; i < chains; ++i)
                             asm volatile("mulpd %0, %0; addpd %1, %1" : "+x"(products[i]), "+x"(sums[i]));
                         }
                       }};
          }};
}

/// The subject as a processor of this class runs it, if it has neither AVX nor fused multiply-add.
Subject on_class(Index processor_class, const Subject& subject) {
  auto install = [](const Processor& table) {
    auto entries = std::bit_cast<std::array<Index, sizeof(Processor) / sizeof(Index)>>(table);
    cpuinfo_query(entries.data(), std::ssize(entries), true);
  };
  return {subject.name + "/class" + std::to_string(processor_class), subject.threads, [=] {
            Processor own = processor(), other = own;
            other.processor_class = processor_class;
            other.avx = other.fma = 0;
            Job job = subject.make();
            return Job{job.work, [=] {
                         install(other);
                         job.run();
                         install(own);
                       }};
          }};
}

template <Real T>
void add_cases() {
  const std::string every_op[] = {"nn", "nt", "tn", "tt"};
  for (const std::string& ops : every_op) compare(gemm<T>(square(2000, ops)), peak<T>(1), 0.85);
  compare(gemm<T>(square(256)), peak<T>(1), 0.75);
  compare(gemm<T>(square(64)), peak<T>(1), 0.60);
  compare(gemm<T>(square(32)), peak<T>(1), 0.45);
  compare(gemm<T>({2000, 2000, 64}), peak<T>(1), 0.70);
  compare(gemm<T>(square(4000), 8), peak<T>(8), 0.75);

  for (Index n : {51, 56, 64, 80, 100, 200}) compare(gemm<T>(square(n), 8), gemm<T>(square(n)), 1);

  constexpr Index broad = 6000;
  for (const std::string& ops : every_op)
    for (Index narrow : {1, 3})
      for (const Shape& thin : {Shape{broad, narrow, broad, ops}, Shape{narrow, broad, broad, ops}})
        compare(gemm<T>(thin, 1, thin.elements_moved() * sizeof(T)), stream(1), 0.60);
}

const Cases cases([] {
  add_cases<double>();
  add_cases<float>();
  for (Index processor_class : {1, 2, 3, -1, -2, -3})
    compare(on_class(processor_class, gemm<double>(square(1000))), unfused_peak(), 0.70);
});

}  // namespace
}  // namespace vorn::bench
