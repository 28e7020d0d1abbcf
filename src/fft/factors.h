// The ordered factors of a length: one pass of a transform for each.
#pragma once

#include <initializer_list>
#include <span>

#include "frame/scalar.h"

namespace vorn::fft {

class Factors {
 public:
  /// More than any length has.
  static constexpr Index capacity = 66;

  Factors() {}  // not defaulted, so that no form of initialisation clears the array
  Factors(std::initializer_list<Index> factors) { append(factors); }
  explicit Factors(std::span<const Index> factors) { append(factors); }

  Index size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Index* begin() { return values_; }
  Index* end() { return values_ + size_; }
  const Index* begin() const { return values_; }
  const Index* end() const { return values_ + size_; }
  Index operator[](Index i) const { return values_[i]; }
  Index front() const { return values_[0]; }
  Index back() const { return values_[size_ - 1]; }

  void push(Index factor, Index times = 1) {
    for (; times > 0; --times) values_[size_++] = factor;
  }
  void append(std::span<const Index> factors) {
    for (Index factor : factors) push(factor);
  }
  Index pop() { return values_[--size_]; }
  void clear() { size_ = 0; }

  friend bool operator==(const Factors& a, const Factors& b) { return std::ranges::equal(a, b); }

 private:
  Index size_ = 0;
  Index values_[capacity];
};

/// Whether `factors`, which may hold anything, are each at least 2 and have the product n.
inline bool multiply_to(std::span<const Index> factors, Index n) {
  Index product = 1;
  for (Index factor : factors)
    if (factor < 2 || __builtin_mul_overflow(product, factor, &product)) return false;
  return product == n;
}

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
