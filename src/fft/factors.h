// The ordered factors of a length: one pass of a transform for each.
#pragma once

#include <initializer_list>
#include <span>

#include "fft/short_list.h"

namespace vorn::fft {

/// More factors than any length has.
inline constexpr Index most_factors = 66;

class Factors : public ShortList<Index, most_factors> {
 public:
  Factors() {}
  Factors(std::initializer_list<Index> factors) { append(factors); }
  explicit Factors(std::span<const Index> factors) { append(factors); }

  void push(Index factor, Index times = 1) {
    for (; times > 0; --times) add([=] { return factor; });
  }
  void append(std::span<const Index> factors) {
    for (Index factor : factors) push(factor);
  }

  friend bool operator==(const Factors& a, const Factors& b) { return std::ranges::equal(a, b); }
};

/// Whether `factors`, which may hold anything, are each at least 2 and have the product n.
inline bool multiply_to(std::span<const Index> factors, Index n) {
  Index product = 1;
  for (Index factor : factors)
    if (factor < 2 || __builtin_mul_overflow(product, factor, &product)) return false;
  return product == n;
}

constexpr bool is_power_of_two(Index n) { return n > 0 && (n & (n - 1)) == 0; }

/// Divides `prime` out of n, and says how often it went.
constexpr Index divide_out(Index& n, Index prime) {
  Index exponent = 0;
  for (; n % prime == 0; n /= prime) ++exponent;
  return exponent;
}

/// For n of 2 or more.
constexpr Index smallest_prime_factor(Index n) {
  if (n % 2 == 0) return 2;
  for (Index divisor = 3; divisor <= n / divisor; divisor += 2)
    if (n % divisor == 0) return divisor;
  return n;
}

/// In ascending order; none for n = 1.
inline Factors prime_factors(Index n) {
  Factors primes;
  for (; n > 1; n /= primes.back()) primes.push(smallest_prime_factor(n));
  return primes;
}

/// An integer that a plan keeps as a real; -1 if that is negative, huge or NaN.
template <Real R>
Index stored_integer(R stored) {
  return stored >= 0 && stored < R(0x1p62) ? Index(stored) : -1;
}

}  // namespace vorn::fft
