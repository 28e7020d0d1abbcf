// Counts and sizes computed from a caller's integers, in arithmetic that cannot wrap.
#pragma once

#include <compare>
#include <limits>

#include "frame/scalar.h"

namespace vorn {

/// A number of elements or bytes. Once a step overflows it stays `too_large`, which no allocator grants and
/// every bound that it is held against refuses.
class Size {
 public:
  static constexpr Index too_large = std::numeric_limits<Index>::max();

  constexpr Size(Index value) : value_(value) {}
  constexpr Index value() const { return value_; }
  /// False once a step has overflowed.
  constexpr bool fits() const { return value_ != too_large; }

  friend constexpr auto operator<=>(Size, Size) = default;

  friend constexpr Size operator+(Size a, Size b) {
    Index sum = 0;
    if (!a.fits() || !b.fits() || __builtin_add_overflow(a.value_, b.value_, &sum)) return too_large;
    return sum;
  }
  friend constexpr Size operator-(Size a, Size b) {
    Index difference = 0;
    if (!a.fits() || !b.fits() || __builtin_sub_overflow(a.value_, b.value_, &difference)) return too_large;
    return difference;
  }
  friend constexpr Size operator*(Size a, Size b) {
    Index product = 0;
    if (!a.fits() || !b.fits() || __builtin_mul_overflow(a.value_, b.value_, &product)) return too_large;
    return product;
  }
  friend constexpr Size operator/(Size a, Size b) {
    return a.fits() && b.fits() ? a.value_ / b.value_ : too_large;
  }
  constexpr Size& operator+=(Size b) { return *this = *this + b; }
  constexpr Size& operator*=(Size b) { return *this = *this * b; }

 private:
  Index value_;
};

/// `n` divided by a positive `unit`, rounded up. Unlike `ceil_div` it cannot wrap, however near the largest
/// index `n` lies.
constexpr Index quotient_up(Index n, Index unit) { return n / unit + (n % unit > 0); }

/// The product of `values`, or `too_large` where it does not fit.
template <class... Values>
constexpr Size product(Size first, Values... rest) {
  return (first * ... * Size(rest));
}

}  // namespace vorn
