// The integer and the four element types, and what generic code asks of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vorn {

/// Every size, increment, index and code.
using Index = std::int64_t;

constexpr Index min(Index a, Index b) { return b < a ? b : a; }
constexpr Index max(Index a, Index b) { return a < b ? b : a; }
constexpr Index ceil_div(Index n, Index unit) { return (n + unit - 1) / unit; }
constexpr Index round_up(Index n, Index unit) { return ceil_div(n, unit) * unit; }
constexpr Index round_down(Index n, Index unit) { return n / unit * unit; }

/// A complex number with Fortran's layout and arithmetic. Like a real, it starts uninitialised.
template <std::floating_point R>
struct Complex {
  R re, im;

  Complex() = default;
  constexpr Complex(R real, R imaginary = 0) : re(real), im(imaginary) {}
  template <class Other>
  constexpr explicit Complex(Complex<Other> z) : re(R(z.re)), im(R(z.im)) {}

  friend constexpr bool operator==(Complex a, Complex b) { return a.re == b.re && a.im == b.im; }
  friend constexpr Complex operator-(Complex a) { return {-a.re, -a.im}; }
  friend constexpr Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
  friend constexpr Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
  friend constexpr Complex operator*(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
  }
  friend constexpr Complex operator*(R a, Complex b) { return {a * b.re, a * b.im}; }
  friend constexpr Complex operator*(Complex a, R b) { return {a.re * b, a.im * b}; }
  friend constexpr Complex operator/(Complex a, R b) { return {a.re / b, a.im / b}; }

  /// Smith's division, which squares neither part of the divisor.
  friend Complex operator/(Complex a, Complex b) {
    if (std::abs(b.re) < std::abs(b.im)) {
      R ratio = b.re / b.im;
      return Complex{a.re * ratio + a.im, a.im * ratio - a.re} / (b.re * ratio + b.im);
    }
    R ratio = b.im / b.re;
    return Complex{a.im * ratio + a.re, a.im - a.re * ratio} / (b.im * ratio + b.re);
  }

  constexpr Complex& operator+=(Complex b) { return *this = *this + b; }
  constexpr Complex& operator-=(Complex b) { return *this = *this - b; }
  constexpr Complex& operator*=(Complex b) { return *this = *this * b; }
  constexpr Complex& operator*=(R b) { return *this = *this * b; }
  Complex& operator/=(Complex b) { return *this = *this / b; }
  constexpr Complex& operator/=(R b) { return *this = *this / b; }
};

using Complex32 = Complex<float>;
using Complex64 = Complex<double>;

template <class T>
struct ScalarTraits {
  using Real = T;
};
template <class R>
struct ScalarTraits<Complex<R>> {
  using Real = R;
};

template <class T>
using RealOf = typename ScalarTraits<std::remove_const_t<T>>::Real;

template <class T>
concept Real = std::floating_point<T>;
template <class T>
concept Scalar = Real<RealOf<T>>;

template <Scalar T>
inline constexpr bool is_complex = !Real<T>;
template <Scalar T>
inline constexpr bool is_single = std::same_as<RealOf<T>, float>;

template <Scalar T>
inline constexpr int reals_in = is_complex<T> ? 2 : 1;

/// A parameter that takes no part in deduction, so that arguments may convert to it.
template <class T>
using Exactly = std::type_identity_t<T>;

/// The one of four values that belongs to precision T.
template <Scalar T, class Value>
constexpr Value by_precision(Value s, Value d, Value c, Value z) {
  if constexpr (is_complex<T>) return is_single<T> ? c : z;
  return is_single<T> ? s : d;
}

template <Scalar T>
inline constexpr char precision_letter = by_precision<T>('S', 'D', 'C', 'Z');

/// The unit roundoff: xLAMCH('E'), half the spacing of the numbers above 1.
template <Scalar T>
inline constexpr RealOf<T> unit_roundoff = std::numeric_limits<RealOf<T>>::epsilon() / 2;
/// The smallest number whose reciprocal does not overflow: xLAMCH('S').
template <Scalar T>
inline constexpr RealOf<T> safe_minimum = std::numeric_limits<RealOf<T>>::min();

template <Scalar T>
constexpr RealOf<T> real(T x) {
  if constexpr (is_complex<T>) {
    return x.re;
  } else {
    return x;
  }
}

template <Scalar T>
constexpr RealOf<T> imag([[maybe_unused]] T x) {
  if constexpr (is_complex<T>) return x.im;
  return 0;
}

template <Scalar T>
constexpr T conj(T x) {
  if constexpr (is_complex<T>) x.im = -x.im;
  return x;
}

template <Scalar T>
constexpr T conj_if(bool conjugate, T x) {
  return conjugate ? conj(x) : x;
}

/// The modulus.
template <Scalar T>
RealOf<T> magnitude(T x) {
  if constexpr (is_complex<T>) return std::hypot(x.re, x.im);
  return std::abs(real(x));
}

/// |re| + |im|, the cheap size by which LAPACK compares elements.
template <Scalar T>
RealOf<T> abs1(T x) {
  if constexpr (is_complex<T>) return std::abs(x.re) + std::abs(x.im);
  return std::abs(real(x));
}

template <Scalar T>
bool is_finite(T x) {
  return std::isfinite(real(x)) && std::isfinite(imag(x));
}

template <Scalar T>
bool is_nan(T x) {
  return std::isnan(real(x)) || std::isnan(imag(x));
}

/// An array of elements as its reals, the real part of each first.
template <Scalar T>
auto* as_reals(T* x) {
  return reinterpret_cast<std::conditional_t<std::is_const_v<T>, const RealOf<T>, RealOf<T>>*>(x);
}

}  // namespace vorn

/// Explicit instantiations of a function template that is not overloaded; further template arguments follow
/// the element type.
#define VORN_INSTANTIATE_FOR(name, ...) template decltype(name<__VA_ARGS__>) name<__VA_ARGS__>
#define VORN_INSTANTIATE_REAL(name, ...)                        \
  VORN_INSTANTIATE_FOR(name, float __VA_OPT__(, ) __VA_ARGS__); \
  VORN_INSTANTIATE_FOR(name, double __VA_OPT__(, ) __VA_ARGS__)
#define VORN_INSTANTIATE_COMPLEX(name, ...)                                 \
  VORN_INSTANTIATE_FOR(name, ::vorn::Complex32 __VA_OPT__(, ) __VA_ARGS__); \
  VORN_INSTANTIATE_FOR(name, ::vorn::Complex64 __VA_OPT__(, ) __VA_ARGS__)
#define VORN_INSTANTIATE(...)         \
  VORN_INSTANTIATE_REAL(__VA_ARGS__); \
  VORN_INSTANTIATE_COMPLEX(__VA_ARGS__)
