#include "rng/vecmath/trig_reduce.h"

#include <array>
#include <bit>
#include <numbers>

namespace vorn::rng {
namespace {

using Digit = std::uint64_t;
__extension__ using Wide = unsigned __int128;

/// The binary expansion of 2/π.
constexpr std::uint64_t two_over_pi[] = {
    0xA2F9836E4E441529, 0xFC2757D1F534DDC0, 0xDB6295993C439041, 0xFE5163ABDEBBC561, 0xB7246E3A424DD2E0,
    0x06492EEA09D1921C, 0xFE1DEB1CB129A73E, 0xE88235F52EBB4484, 0xE99C7026B45F7E41, 0x3991D639835339F4,
    0x9C845F8BBDF9283B, 0x1FF897FFDE05980F, 0xEF2F118B5A0A6D1F, 0x6D367ECF27CB09B7, 0x4F463F669E5FEA2D,
    0x7527BAC7EBE5F17B, 0x3D0739F78A5292EA, 0x6BFB5FB11F8D5D08, 0x56033046FC7B6BAB};

/// The `width` bits of 2/π that end with the bit of weight 2^-last.
Digit bits_of_two_over_pi(int last, int width) {
  Digit digit = 0;
  for (int place = std::max(0, last - width); place < last; ++place)
    digit = digit << 1 | (two_over_pi[place / 64] >> (63 - place % 64) & 1);
  return digit;
}

/// The product with 2/π is formed in `digits` digits of `digit_bits` bits. Its fraction is read until it has
/// `significant_bits` bits, and then for one digit more.
struct Radix {
  int digit_bits, digits, significant_bits;
};

template <Real T>
constexpr Radix radix = is_single<T> ? Radix{36, 4, 17} : Radix{10, 19, 54};

/// (high + low)·π/2 in twice the precision.
ReducedAngle times_half_pi(double high, double low, int quadrant) {
  constexpr double half_pi = std::numbers::pi / 2, half_pi_low = 6.123233995736765e-17;
  constexpr double head = 1.5707963109016418, tail = 1.5893254712295857e-08;
  double upper = std::bit_cast<double>(std::bit_cast<std::uint64_t>(high) >> 27 << 27), lower = high - upper;
  double product = high * half_pi;
  double error = ((((upper * head - product) + lower * head) + upper * tail) + lower * tail) +
                 (low * half_pi + high * half_pi_low);
  double sum = error + product;
  return {sum, (product - sum) + error, quadrant};
}

}  // namespace

template <Real T>
ReducedAngle vtrigreduce(T angle) {
  constexpr int width = radix<T>.digit_bits, fraction_bits = std::numeric_limits<T>::digits - 1;
  constexpr Digit digit_mask = (Digit{1} << width) - 1;
  int exponent = std::ilogb(angle), excess = exponent % width;
  auto significand = Digit(std::scalbn(angle, fraction_bits - exponent));

  // Digit t of the product has the weight 2^(excess - t·width). Earlier bits of 2/π add only multiples of 4.
  std::array<Digit, radix<T>.digits> product;
  Digit carry = 0;
  for (int t = radix<T>.digits - 1; t >= 0; --t) {
    carry += significand * bits_of_two_over_pi(exponent - fraction_bits - excess + t * width, width);
    product[t] = carry & digit_mask;
    carry >>= width;
  }

  // From a half upwards the fraction counts back from the next quadrant, so its digits are complemented.
  int fraction_width = width - excess;
  int halves = int((Wide(product[0]) << width | product[1]) >> (fraction_width - 1) & 7);
  bool backwards = halves % 2 != 0;
  auto digit = [&](int t) { return backwards ? product[t] ^ digit_mask : product[t]; };
  Wide fraction = digit(1) & (digit_mask >> excess);
  bool enough = false;
  for (int t = 2; !enough && t < radix<T>.digits; ++t) {
    enough = fraction >> (radix<T>.significant_bits - 1) != 0;
    fraction = fraction << width | digit(t);
    fraction_width += width;
  }

  int dropped = int(std::bit_width(Digit(fraction >> std::numeric_limits<double>::digits)));
  Wide leading = fraction >> dropped << dropped;
  double unit = std::scalbn(backwards ? -1.0 : 1.0, -fraction_width);
  int quadrant = (halves + 1) / 2 % 4;
  if constexpr (is_single<T>) return {double(leading) * unit * (std::numbers::pi / 2), 0, quadrant};
  return times_half_pi(double(leading) * unit, double(fraction - leading) * unit, quadrant);
}
VORN_INSTANTIATE_REAL(vtrigreduce);

}  // namespace vorn::rng
