// The matrix multiply, against the peak of the processor or, if it is thin, of the memory.
#include "gemm.h"

namespace vorn::bench {
namespace {

template <Scalar T>
Work traffic(const Shape& s) {
  return bytes(double(s.m * s.k + s.k * s.n + 2 * s.m * s.n) * sizeof(T));
}

const RealPrecisions real_cases([]<Real T> {
  const std::string every_op[] = {"NN", "NT", "TN", "TT"};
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
        compare(gemm<T>(thin, 1, traffic<T>(thin)), stream(1), 0.60);
});

const Cases class_cases([] {
  constexpr bool sse_only = true;
  for (Index processor_class : {1, 2, 3, -1, -2, -3})
    compare(on_class(processor_class, gemm<double>(square(1000)), sse_only), unfused_peak(), 0.70);
});

/// ZGEMM fuses its multiplies and additions on class 2, and not on class 1. Up to 64 columns it takes
/// narrow panels on both. On class 1 the square product should reach `wide` of the peak, and the narrow
/// ones `narrow`.
void add_complex_cases(Index n, int threads, const std::string& ops, double kept, double wide,
                       double narrow) {
  const Subject zgemm = gemm<Complex64>(square(n, ops), threads);
  compare(gemm<Complex32>(square(n, ops), threads), peak<float>(threads), threads == 1 ? 0.80 : kept * 0.70);
  compare(on_class(1, zgemm), peak<double>(threads), kept * wide);
  for (Index columns : {24, 64})
    compare(on_class(1, gemm<Complex64>({n, columns, n, ops}, threads)), peak<double>(threads),
            kept * narrow);
  compare(on_class(2, zgemm), peak<double>(threads), kept * 0.86);
}

const Cases complex_cases([] {
  for (const char* ops : {"NN", "CT"}) add_complex_cases(1200, 1, ops, 1, 0.86, 0.75);
  add_complex_cases(2400, 8, "NN", 0.80, 0.60, 0.60);
});

/// Small complex products against the peak, and the gain of eight threads over one at the larger orders.
const ComplexPrecisions complex_scaling([]<Scalar T> {
  compare(gemm<T>(square(64)), peak<RealOf<T>>(1), is_single<T> ? 0.75 : 0.80);
  for (Index n : {1200, 2400}) compare(gemm<T>(square(n), 8), gemm<T>(square(n)), 0.8 * 8);
  for (Index n : {51, 56, 64, 80, 100, 200}) compare(gemm<T>(square(n), 8), gemm<T>(square(n)), 1);
});

}  // namespace
}  // namespace vorn::bench
