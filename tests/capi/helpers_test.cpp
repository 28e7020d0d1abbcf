// The small functions that exist only for C callers.
#include <vorn.h>

#include "support/arrays.h"

namespace vorn::test {
namespace {

Complex64 value(vorn_doublecomplex z) { return {doublecomplex_real(z), doublecomplex_imag(z)}; }
Complex32 value(vorn_complex z) { return {complex_real(z), complex_imag(z)}; }

TEST(Helpers, MinimumAndMaximumKeepTheEarlierArgumentUnlessBeaten) {
  EXPECT_EQ(vorn_imax2(-5, 3), 3);
  EXPECT_EQ(vorn_imin2(-5, 3), -5);
  EXPECT_EQ(vorn_imax3(1, 9, 2), 9);
  EXPECT_EQ(vorn_imin3(4, 4, 2), 2);
  // The two zeros compare equal, so 0.0 does not beat -0.0 and the sign bit of the first argument
  // survives.
  EXPECT_TRUE(std::signbit(vorn_dmax2(-0.0, 0.0)));
  EXPECT_EQ(vorn_fmin2(2, NAN), 2);
  EXPECT_TRUE(std::isnan(vorn_fmin2(NAN, 2)));
  EXPECT_TRUE(std::isnan(vorn_dmax3(NAN, 1, 2)));
  // Nothing beats a NaN that comes first, but here 1 is held first: NaN fails to beat it, and then
  // 2 does.
  EXPECT_EQ(vorn_dmax3(1, NAN, 2), 2);
}

TEST(Helpers, ComplexArithmetic) {
  const vorn_doublecomplex a = compose_doublecomplex(1, 2), b = compose_doublecomplex(4, -2);
  EXPECT_EQ(value(doublecomplex_add(a, b)), Complex64(5, 0));
  EXPECT_EQ(value(doublecomplex_subtract(a, b)), Complex64(-3, 4));
  EXPECT_EQ(value(doublecomplex_multiply(a, b)), Complex64(8, 6));
  EXPECT_EQ(value(doublecomplex_negate(a)), Complex64(-1, -2));
  EXPECT_EQ(value(doublecomplex_conjugate(a)), Complex64(1, -2));
  // (8 + 6i)(4 + 2i) / 20 = (20 + 40i) / 20.
  EXPECT_EQ(value(doublecomplex_divide({8, 6}, b)), Complex64(1, 2));
  EXPECT_EQ(value(complex_divide({8, 6}, {2, 4})), Complex32(2, -1));
  EXPECT_TRUE(is_nan(value(complex_divide({1, 1}, {0, 0}))));

  EXPECT_EQ(complex_abs({3, -4}), 5);
  EXPECT_EQ(complex_abs({0, 0}), 0);
  // The squares, 9e60 and 1.6e61, exceed the largest float, so their sum cannot simply be formed
  // in single precision.
  EXPECT_FLOAT_EQ(complex_abs({-3e30F, 4e30F}), 5e30F);
  EXPECT_DOUBLE_EQ(doublecomplex_abs({4e300, 3e300}), 5e300);

  EXPECT_EQ(complex_equal({0, 1}, {-0.0F, 1}), 1);
  EXPECT_EQ(complex_equal({1, NAN}, {1, NAN}), 0);
  EXPECT_EQ(complex_notequal({1, NAN}, {1, NAN}), 1);
}

TEST(Helpers, AddressPairs) {
  // Bit 31 is set in both halves, so a half that was sign-extended on its way into or out of a
  // 64-bit Index would not match. The high half comes first in the pair.
  constexpr std::uint64_t address = 0x8000'0001'F345'6789;
  std::array<Index, 2> pair{};
  vorndrngrn0f2i(address, pair.data());
  EXPECT_EQ(pair, (std::array<Index, 2>{0x8000'0001, 0xF345'6789}));
  std::uint64_t back = 0;
  vornsrngrn0i2f(pair.data(), &back);
  EXPECT_EQ(back, address);
}

}  // namespace
}  // namespace vorn::test
