// The extra-precise products as a plain loop, one term after another. The benchmarks time it too.
#pragma once

#include "frame/scalar.h"

namespace vorn::test {

/// A double-double.
struct Wide {
  double head = 0, tail = 0;

  // The tail is the exact rounding error of a + b, whichever is larger. Reassociating these
  // operations would lose it.
  static Wide sum(double a, double b) {
    double s = a + b, w = s - a;
    return {s, (a - (s - w)) + (b - w)};
  }
  // Takes fewer steps than `sum`, but the tail is sure to be exact only if a is zero or at least
  // as large as b in magnitude.
  static Wide normalised(double a, double b) { return {a + b, b - ((a + b) - a)}; }
  // The factor 2^27 + 1 cuts 53 bits into halves whose products are exact. Above about 2^996, t
  // overflows.
  static Wide halves(double v) {
    double t = v * 134217729.0, high = t - (t - v);
    return {high, v - high};
  }
  // The partial products are added from the largest down, so that the tail ends as the rounding
  // error of u·v.
  static Wide product(double u, double v) {
    auto [uh, ul] = halves(u);
    auto [vh, vl] = halves(v);
    return {u * v, (((uh * vh - u * v) + ul * vh) + uh * vl) + ul * vl};
  }

  friend Wide operator+(Wide a, Wide b) {
    Wide s = sum(a.head, b.head), t = sum(a.tail, b.tail);
    // Tails are folded in twice, in this order; another order could change the last bits.
    s = normalised(s.head, s.tail + t.head);
    return normalised(s.head, t.tail + s.tail);
  }
  friend Wide operator-(Wide a, Wide b) { return a + Wide{-b.head, -b.tail}; }
  friend Wide operator*(Wide a, double b) {
    Wide p = product(b, a.head), s = normalised(p.head, a.tail * b);
    return normalised(s.head, p.tail + s.tail);
  }
  // After normalising, the head is the whole value rounded to double.
  explicit operator double() const { return head; }
};

/// A sum of products of T whose parts are of type Part: float, double or Wide.
template <Scalar T, class Part>
struct ModelSum {
  // For a real T, `im` stays zero.
  Part re{}, im{};

  static ModelSum product(T a, T b) {
    auto times = [](RealOf<T> u, RealOf<T> v) {
      if constexpr (std::same_as<Part, Wide>) {
        return Wide::product(u, v);
      } else {
        // Exact if T is float and Part is double; otherwise it rounds.
        return Part(u) * Part(v);
      }
    };
    if constexpr (!is_complex<T>) return {times(real(a), real(b))};
    return {times(real(a), real(b)) - times(imag(a), imag(b)),
            times(real(a), imag(b)) + times(imag(a), real(b))};
  }

  /// Over j < n of a(j)·x(j).
  static ModelSum dot(Index n, auto a, auto x) {
    ModelSum sum;
    // Terms are added by ascending j, since the rounding depends on the order.
    for (Index j = 0; j < n; ++j) sum = sum + product(x(j), a(j));
    return sum;
  }

  friend ModelSum operator+(ModelSum a, ModelSum b) {
    return {a.re + b.re, is_complex<T> ? a.im + b.im : Part{}};
  }
  friend ModelSum operator*(ModelSum a, T b) {
    if constexpr (!is_complex<T>) return {a.re * real(b)};
    return {a.re * real(b) - a.im * imag(b), a.im * real(b) + a.re * imag(b)};
  }

  T rounded() const {
    if constexpr (is_complex<T>) {
      return T(Complex64(double(re), double(im)));
    } else {
      return T(double(re));
    }
  }
};

}  // namespace vorn::test
