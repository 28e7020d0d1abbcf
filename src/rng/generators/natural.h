// Natural numbers of several hundred bits, for the Blum-Blum-Shub generator.
#pragma once

#include <array>
#include <span>

#include "frame/scalar.h"

namespace vorn::rng {

/// In STATE a number is a string of 15-bit digits, the least significant first; here it is 64-bit limbs.
class Natural {
 public:
  static constexpr int digit_bits = 15;
  /// The most digits of a number that is stored or multiplied.
  static constexpr Index most_digits = 50;

  /// Σ digits[i]·32768^i. A digit may be as large as 2^30: its excess carries.
  static Natural from_digits(std::span<const Index> digits);

  /// Up to the highest digit that is not zero; zero has one digit.
  Index digit_count() const;
  Index digit(Index i) const;

  friend Natural operator*(const Natural& a, const Natural& b);
  /// The divisor must not be zero.
  friend Natural operator%(const Natural& a, const Natural& b);

 private:
  using Limb = std::uint64_t;
  __extension__ using TwoLimbs = unsigned __int128;
  static constexpr int limb_bits = 64;
  /// Room for a product, shifted by less than a limb.
  static constexpr int capacity = 2 * ceil_div(most_digits * digit_bits, limb_bits) + 1;

  void trim();
  Natural shifted_left(int bits) const;
  Natural shifted_right(int bits) const;
  bool subtract_multiple(int place, Limb factor, const Natural& b);
  bool add(int place, const Natural& b);

  std::array<Limb, capacity + 1> limbs_{};  ///< zero from `size_` on
  int size_ = 1;
};

}  // namespace vorn::rng
