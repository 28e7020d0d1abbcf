// Roots of unity for the tables of the transforms.
#pragma once

#include <bit>
#include <numbers>

#include "frame/wide.h"

namespace vorn::fft {

/// The n-th roots of unity, formed in a higher precision and rounded once. Those on the axes are exact.
///
/// An angle is folded into the first octant and written in a few digits. Its root is the product of one
/// tabled root for each digit, so the sines and cosines to be evaluated are far fewer than n.
template <Real R>
class Roots {
 public:
  explicit Roots(Index n) : n_(n) {
    int bits = std::bit_width(std::uint64_t(n));
    digits_ = int(max(2, ceil_div(bits, most_digit_bits)));
    digit_bits_ = int(ceil_div(bits, digits_));
    for (int place = 0; place < digits_; ++place)
      for (Index digit = 0; digit < Index{1} << digit_bits_; ++digit) {
        Wide angle = std::numbers::pi_v<Wide> / 4 * Wide(digit << place * digit_bits_) / Wide(n);
        table_[place][digit] = {std::cos(angle), std::sin(angle)};
      }
  }

  /// exp(-2πi·k/n), for 0 ≤ k < n.
  Complex<R> operator()(Index k) const {
    Index angle = 8 * k;  // an octant is n
    bool lower_half = reflect(angle, 4 * n_), left_half = reflect(angle, 2 * n_), steep = reflect(angle, n_);
    Complex<R> root(in_first_octant(angle));
    if (steep) std::swap(root.re, root.im);
    return {left_half ? -root.re : root.re, lower_half ? root.im : 0 - root.im};
  }

 private:
  using Wide = Widened<R>;
  static constexpr int most_digit_bits = 7;
  static constexpr int most_digits = 9;

  /// Mirrors an angle that lies beyond `axis`, and says whether it did.
  static bool reflect(Index& angle, Index axis) {
    if (angle <= axis) return false;
    angle = 2 * axis - angle;
    return true;
  }

  Complex<Wide> in_first_octant(Index angle) const {
    Index mask = (Index{1} << digit_bits_) - 1;
    Complex<Wide> root = table_[0][angle & mask];
    for (int place = 1; place < digits_; ++place) root *= table_[place][angle >> place * digit_bits_ & mask];
    return root;
  }

  Index n_;
  int digits_;
  int digit_bits_;
  Complex<Wide> table_[most_digits][1 << most_digit_bits];
};

}  // namespace vorn::fft
