// The small functions that exist only for C callers.
#pragma once

#include <cstdint>

#include "frame/scalar.h"

namespace vorn::capi::entry {

// Minimum and maximum. A later argument wins only by a strict comparison, which settles ties, signed zeros
// and NaNs.

template <class Number>
Number max2(Number a, Number b) {
  return b > a ? b : a;
}
template <class Number>
Number min2(Number a, Number b) {
  return a > b ? b : a;
}
template <class Number>
Number max3(Number a, Number b, Number c) {
  return max2(max2(a, b), c);
}
template <class Number>
Number min3(Number a, Number b, Number c) {
  return min2(min2(a, b), c);
}

// Complex arithmetic.

template <Scalar T>
T compose(RealOf<T> re, RealOf<T> im) {
  return {re, im};
}

using vorn::conj;
using vorn::imag;
using vorn::real;

template <Scalar T>
T add(T a, T b) {
  return a + b;
}
template <Scalar T>
T subtract(T a, T b) {
  return a - b;
}
template <Scalar T>
T multiply(T a, T b) {
  return a * b;
}
template <Scalar T>
T negate(T a) {
  return -a;
}
template <Scalar T>
bool equal(T a, T b) {
  return a == b;
}
template <Scalar T>
bool not_equal(T a, T b) {
  return a != b;
}

/// Smith's division. It multiplies by a reciprocal, and so rounds differently from `operator/`.
template <Scalar T>
T divide(T a, T b) {
  if (std::abs(b.im) >= std::abs(b.re)) {
    const auto ratio = b.re / b.im;
    return T{a.re * ratio + a.im, a.im * ratio - a.re} * (1 / (b.re * ratio + b.im));
  }
  const auto ratio = b.im / b.re;
  return T{a.im * ratio + a.re, a.im - a.re * ratio} * (1 / (b.im * ratio + b.re));
}

/// The modulus, scaled by the larger part so that no square overflows.
template <Scalar T>
RealOf<T> modulus(T a) {
  auto larger = std::abs(a.re);
  auto smaller = std::abs(a.im);
  if (smaller > larger) std::swap(larger, smaller);
  if (smaller == 0) return larger;
  const auto ratio = smaller / larger;
  return larger * std::sqrt(1 + ratio * ratio);
}

// An address as the two integers in which a generator's state holds it: the high half, then the low.

inline constexpr int half_address_bits = 32;

inline void address_to_pair(std::uint64_t address, Index* pair) {
  pair[0] = static_cast<Index>(address >> half_address_bits);
  pair[1] = static_cast<std::uint32_t>(address);
}

inline void pair_to_address(const Index* pair, std::uint64_t& address) {
  address = static_cast<std::uint64_t>(pair[0]) << half_address_bits | static_cast<std::uint64_t>(pair[1]);
}

}  // namespace vorn::capi::entry
