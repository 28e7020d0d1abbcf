/*
 * Times double-complex products under processor classes 1 and 2 and sets each against the peak of
 * real double arithmetic on as many threads. A subject from `zgemm` allocates its operands when
 * its job is made; each run then goes through `on_class`, which switches the class, multiplies and
 * puts the old class back. The switch is thus part of the time measured.
 */
#include <utility>

#include "blas/blas.h"
#include "frame/processor.h"
#include "harness.h"

namespace vorn::bench {
namespace {

/// Runs `call` with the processor table set to another class.
void on_class(Index processor_class, const auto& call) {
  // All three entries are read first, so that writing the table back changes the class alone.
  constexpr Index entries = 3, class_entry = 2;
  Index table[entries];
  cpuinfo_query(table, entries, false);
  Index own_class = std::exchange(table[class_entry], processor_class);
  cpuinfo_query(table, entries, true);
  call();
  table[class_entry] = own_class;
  cpuinfo_query(table, entries, true);
}

Subject zgemm(Index processor_class, int threads, Index size, Index cols, Op op_a = Op::none,
              Op op_b = Op::none) {
  std::string name = "zgemm/class" + std::to_string(processor_class) + '/' + letter(op_a) + letter(op_b) +
                     '/' + std::to_string(size) + 'x' + std::to_string(cols) + 'x' + std::to_string(size);
  return {name, threads, [=] {
            auto a = random_array<Complex64>(size * size, 1), b = random_array<Complex64>(size * cols, 2);
            auto c = zeros<Complex64>(size * cols);
            // A complex multiply-add is 8 real operations. Starting from 8.0 keeps the whole
            // product in floating point.
            return Job{8.0 * size * size * cols, [=] {
                         on_class(processor_class, [&] {
                           // A transposed B is stored as cols × size, so its leading dimension is
                           // `cols`.
                           blas::gemm(1, operand(op_a, a.get(), size, size, size),
                                      operand(op_b, b.get(), size, cols, op_b == Op::none ? size : cols), 1,
                                      Matrix{c.get(), size, cols});
                         });
                       }};
          }};
}

const Cases cases([] {
  // Shares of the peak: on 8 threads class 1 is held to 0.80 · 0.60 = 0.48, class 2 to 0.68.
  constexpr double unfused = 0.60, fused = 0.85, kept_on_threads = 0.80;
  for (auto [op_a, op_b] : {std::pair{Op::none, Op::none}, {Op::adjoint, Op::transpose}}) {
    compare(zgemm(1, 1, 1200, 1200, op_a, op_b), peak<double>(1), unfused);
    compare(zgemm(1, 1, 1200, 24, op_a, op_b), peak<double>(1), unfused);
    compare(zgemm(2, 1, 1200, 1200, op_a, op_b), peak<double>(1), fused);
  }
  compare(zgemm(1, 8, 2400, 2400), peak<double>(8), kept_on_threads * unfused);
  compare(zgemm(1, 8, 2400, 24), peak<double>(8), kept_on_threads * unfused);
  compare(zgemm(2, 8, 2400, 2400), peak<double>(8), kept_on_threads * fused);
});

}  // namespace
}  // namespace vorn::bench
