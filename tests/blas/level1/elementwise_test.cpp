/*
 * Holds axpy, scal and copy to element-by-element models. `scaled` and `updated` compute one
 * element with or without a fused multiply-add, and the kernel tests choose between them by
 * increment and processor. Those tests compare bits, so a product rounded once too often fails.
 */
#include "blas/vectors.h"
#include "f77/blas1.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(ElementwiseKernel, Scalars);
VORN_TYPED_SUITE(Elementwise, Scalars);

template <Scalar T>
T scaled(bool fused, T alpha, T x) {
  // In each part one product is rounded first and the other enters the fused sum unrounded. A real
  // scaling is a single product, so `fused` changes nothing for it.
  if constexpr (is_complex<T>) {
    if (fused)
      return {std::fma(x.re, alpha.re, -(x.im * alpha.im)), std::fma(x.im, alpha.re, x.re * alpha.im)};
  }
  return alpha * x;
}

template <Scalar T>
T updated(bool fused, T alpha, T x, T y) {
  // Real numbers round product and sum once together; complex ones fuse inside the product only,
  // and adding y rounds again.
  if constexpr (!is_complex<T>) {
    if (fused) return std::fma(alpha, x, y);
  }
  return scaled(fused, alpha, x) + y;
}

TYPED_TEST(ElementwiseKernel, FusesOnlyContiguousVectorsOnProcessorsWithFma) {
  using T = TypeParam;
  Random random;
  const T alpha = random.uniform<T>();
  on_kernels_and_plain_loops([&] {
    for (auto [incx, incy] : {std::pair{1, 1}, {-2, 3}, {0, 1}, {1, -1}})
      for (Index n : {0, 1, 2, 3, 7, 15, 33, 64, 103})
        for (Index offset = 0; offset < 32; offset += sizeof(RealOf<T>)) {
          auto x = random_vector<T>(n, incx, random), y = random_vector<T>(n, incy, random, offset),
               expected = y;
          for (Index i = 0; i < n; ++i)
            expected[i] = updated(has_fma() && incx == 1 && incy == 1, alpha, x[i], y[i]);
          f77::axpy(n, alpha, x.data(), incx, y.data(), incy);
          ASSERT_TRUE(same_bits(y.memory(), expected.memory())) << "axpy of " << n << " at " << offset;

          // scal sees only incy, so the pairs with incx -2 or 0 differ from axpy here. For a
          // negative incy the model stands still: scal must leave y alone.
          for (Index i = 0; i < n && incy > 0; ++i) expected[i] = scaled(has_fma() && incy == 1, alpha, y[i]);
          f77::scal(n, alpha, y.data(), incy);
          ASSERT_TRUE(same_bits(y.memory(), expected.memory())) << "scal of " << n << " at " << offset;
        }
  });
}

TYPED_TEST(ElementwiseKernel, ScalingByZeroKeepsANanOnlyInAKernel) {
  using T = TypeParam;
  on_kernels_and_plain_loops([] {
    for (Index inc : {1, 2}) {
      StridedArray<T> x(3, inc, [] { return nan<T>; });
      f77::scal(3, T(0), x.data(), inc);
      EXPECT_TRUE(inc == 1 && processor().sse_level == 3 ? is_nan(x[2]) : x[2] == T(0)) << inc;
    }
  });
}

TYPED_TEST(Elementwise, AxpySkipsAZeroAlphaAndAccumulatesAtIncrementZero) {
  using T = TypeParam;
  T x[] = {1, 2, 3, nan<T>}, y[] = {10, 10, 10, 10};
  // -0 equals 0, so the NaN in x[3] must not reach y[3].
  f77::axpy(4, -T(0), x, 1, y, 1);
  // All terms land on y[0]: 10 + 2 + 4 + 6 = 22.
  f77::axpy(3, T(2), x, 1, y, 0);
  EXPECT_EQ(y[0], T(22));
  EXPECT_EQ(y[3], T(10));
}

TYPED_TEST(Elementwise, CopiesThroughAndPastTheCaches) {
  using T = TypeParam;
  Random random;
  Processor small_caches = processor();
  // With 256 bytes per cache, 203 floats (812 bytes) exceed every level, while 19 (76 bytes) fit.
  small_caches.l1_bytes = small_caches.l2_bytes = small_caches.l3_bytes = 256;
  ScopedProcessor scope(small_caches);
  for (auto [incx, incy] : {std::pair{1, 1}, {-1, 1}, {2, -3}, {0, 1}})
    for (Index n : {0, 1, 19, 203})
      for (Index offset = 0; offset < 16; offset += sizeof(RealOf<T>)) {
        auto x = random_vector<T>(n, incx, random), y = random_vector<T>(n, incy, random, offset),
             expected = y;
        for (Index i = 0; i < n; ++i) expected[i] = x[i];
        f77::copy(n, x.data(), incx, y.data(), incy);
        ASSERT_TRUE(same_bits(y.memory(), expected.memory())) << n << " at " << offset;
      }
}

}  // namespace
}  // namespace vorn::test
