// Short sequences transformed side by side in the lanes of a vector give the bits of each one alone.
#include <thread>

#include "calls.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(SideBySide, Families);

// Counts that fill groups of 2, 4 and 8 lanes, leave some lanes of a group empty, or leave a few sequences
// to run alone.
constexpr Index counts[] = {2, 3, 5, 9, 14};

/// Every bit the same, or NaN in both.
template <Scalar T>
testing::AssertionResult alike(const Guarded<T>& got, const Guarded<T>& expected) {
  Index size = got.size();
  return same_bits(Matrix<const T>(got.data(), size, 1, size),
                   Matrix<const T>(expected.data(), size, 1, size));
}

/// Random reals with NaN, infinities and signed zeros among them.
template <Scalar T>
Guarded<T> awkward_array(Index size) {
  using R = RealOf<T>;
  Guarded<T> x = random_array<T>(size);
  const R specials[] = {std::numeric_limits<R>::quiet_NaN(), std::numeric_limits<R>::infinity(),
                        -std::numeric_limits<R>::infinity(), R(-0.0), R(0.0)};
  for (Index i = 0; i < size; i += 7) {
    R special = specials[i / 7 % std::size(specials)];
    if constexpr (is_complex<T>) {
      (i % 2 == 0 ? x[i].re : x[i].im) = special;
    } else {
      x[i] = special;
    }
  }
  return x;
}

// Up to the longest length that runs side by side and one past it; with the plan that the thread keeps and
// with a plan made for the call, at both widths of vectors.
TYPED_TEST(SideBySide, PackedSequencesGiveTheBitsOfEachAlone) {
  using T = TypeParam::T;
  on_each_processor({1, 3}, [&] {
    for (Index n = 2; n <= 65; ++n)
      for (Index count : counts) {
        Guarded<T> x = awkward_array<T>(count * n), expected = x, comm = packed_comm<T>(n);
        for (Index i = 0; i < count; ++i) TypeParam::fft(2, n, &expected[i * n], comm.data());
        Guarded<T> kept = x, made = x, fresh = packed_comm<T>(n);
        ASSERT_EQ(TypeParam::fftm(count, n, kept.data(), fresh.data()), 0);
        EXPECT_TRUE(alike(kept, expected)) << count << " of " << n;
        {
          // A new thread without memory keeps no plan.
          ScopedMemoryLimit none;
          std::thread([&] { EXPECT_EQ(TypeParam::fftm(count, n, made.data(), fresh.data()), 0); }).join();
        }
        ASSERT_TRUE(alike(made, expected)) << count << " of " << n << " on a plan of its own";
      }
  });
}

TYPED_TEST(SideBySide, SequencesWithComplexSpectraGiveTheBitsOfEachAlone) {
  using T = TypeParam::T;
  using In = std::conditional_t<TypeParam::forward, T, Complex<T>>;
  using Out = std::conditional_t<TypeParam::forward, Complex<T>, T>;
  on_each_processor({1, 3}, [&] {
    for (Index n = 2; n <= 65; ++n)
      for (Index count : counts) {
        Index half = n / 2 + 1, in = TypeParam::forward ? n : half, out = TypeParam::forward ? half : n;
        Guarded<In> x = awkward_array<In>(count * in);
        Guarded<Out> expected(count * out, nan<Out>, sizeof(T));
        Guarded<T> comm = unwritten<T>(4 * n + 100);
        for (Index i = 0; i < count; ++i)
          ASSERT_EQ(TypeParam::fft1d(2, n, &x[i * in], &expected[i * out], comm.data()), 0);
        for (Index mode : {2, 1}) {
          Guarded<Out> y(count * out, nan<Out>, sizeof(T));
          ASSERT_EQ(TypeParam::fft1m(mode, count, n, x.data(), y.data(), comm.data()), 0);
          ASSERT_TRUE(alike(y, expected)) << count << " of " << n << " in mode " << mode;
        }
      }
  });
}

}  // namespace
}  // namespace vorn::test
