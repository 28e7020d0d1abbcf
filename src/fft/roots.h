// Roots of unity for the tables of the transforms: rounded once, or formed as the plans' recipes say.
#pragma once

#include <bit>
#include <cmath>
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

/// The R nearest 2π.
template <Real R>
inline constexpr R two_pi = R(6.283185307179586);

/// Where the recipes of the tables would stray from the exact roots by more than 128 units of roundoff, in
/// either precision: in recurrences of more points than this, and in stages of a larger odd radix, whose
/// angles add up the errors of so many steps. There the tables take rounded roots. Within these limits the
/// worst twiddle measured is 50 units of roundoff off in single precision, 77 in double; a recurrence of
/// 2^22 points in single precision would be 43,000 off.
inline constexpr Index longest_turns = 8192;
inline constexpr Index widest_direct = 47;

/// cos x + i·sin x, each rounded to R.
template <Real R>
Complex<R> on_circle(R x) {
  R sine, cosine;
  if constexpr (is_single<R>) {
    sincosf(x, &sine, &cosine);
  } else {
    sincos(x, &sine, &cosine);
  }
  return {cosine, sine};
}

/// Calls `put` with the points k·φ of the circle for `count` values of k: from 0, or from 1 `from_step`. One
/// sine and cosine gives the rest, all in R, by cos (k+1)φ = cos (k-1)φ - t²·u(k) and u(k+1) = u(k-1) + cos
/// kφ, where t = 2·sin φ and sin kφ = t·u(k). From 1, points 1 and 2 are formed directly, from φ and its
/// double.
template <Real R>
void turns(R step, bool from_step, Index count, const auto& put) {
  Complex<R> first = on_circle(step);
  R t = first.im + first.im, t_squared = t * t;
  R cosines[2] = {1, first.re}, scaled_sines[2] = {0, R(0.5)};  // at k - 1 and k, for k = 1
  if (!from_step && count-- >= 1) put(Complex<R>{1, 0});
  if (from_step) {
    Complex<R> second{first.re * first.re - first.im * first.im, first.re * t};
    if (count >= 1) put(first);
    if (count >= 2) put(second);
    count -= 2;
    cosines[0] = second.re, scaled_sines[0] = second.im / t;  // k = 2, then k = 3 below
    cosines[1] = first.re - t_squared * scaled_sines[0], scaled_sines[1] = first.im / t + second.re;
  }
  for (; count > 0; --count) {
    put(Complex<R>{cosines[1], t * scaled_sines[1]});
    R next_cosine = cosines[0] - t_squared * scaled_sines[1], next_scaled_sine = scaled_sines[0] + cosines[1];
    cosines[0] = cosines[1], scaled_sines[0] = scaled_sines[1];
    cosines[1] = next_cosine, scaled_sines[1] = next_scaled_sine;
  }
}

}  // namespace vorn::fft
