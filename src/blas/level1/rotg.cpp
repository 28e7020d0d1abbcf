// CROTG and ZROTG. With q = b / a, the rotation is c = 1 / √(1 + |q|²) and s = c·conj(q).
#include "blas/level1/entries.h"
#include "frame/wide.h"

namespace vorn::blas {
namespace {

/// What a part of a quotient becomes when it would overflow.
template <Real R>
constexpr R saturation = 1 / safe_minimum<R>;

/// Above the first, 1 + |q|² rounds to |q|²; below the second, to 1.
template <Real R>
constexpr R large_quotient = R(is_single<R> ? 0x1p12 : 94906265.62425156);
template <Real R>
constexpr R small_quotient = R(is_single<R> ? 0x1p-12 : 1.0536712127723509e-08);

/// Where the modulus and the cosine are carried until they are stored.
template <Real R>
using Carried = std::conditional_t<is_single<R>, float, long double>;

template <Real R>
struct Quotient {
  Complex<R> value;
  bool saturated;
};

template <Real R>
Quotient<R> saturated(Complex<R> direction) {
  auto part = [](R x) { return x < 0 ? -saturation<R> : saturation<R>; };
  return {{part(direction.re), part(direction.im)}, true};
}

/// a / b for a ≠ 0, by Smith's method. It never overflows.
template <Real R>
Quotient<R> div_safe(Complex<R> a, Complex<R> b) {
  using std::abs;
  if (std::max({abs(a.re), abs(a.im), abs(b.re), abs(b.im)}) >= saturation<R> / 2) {
    a *= R(0.5);
    b *= R(0.5);
  }
  if (b == Complex<R>(0)) return saturated(a);
  bool mostly_real = abs(b.re) >= abs(b.im);
  R ratio = mostly_real ? b.im / b.re : b.re / b.im;
  R divisor = mostly_real ? b.re + b.im * ratio : b.re * ratio + b.im;
  Complex<R> dividend = mostly_real ? Complex{a.im * ratio + a.re, a.im - ratio * a.re}
                                    : Complex{a.re * ratio + a.im, ratio * a.im - a.re};
  R largest = abs(divisor) * saturation<R>;
  if (abs(divisor) >= 1 || (largest >= abs(dividend.re) && largest >= abs(dividend.im)))
    return {dividend / divisor, false};
  return saturated(divisor >= 0 ? dividend : -dividend);
}

/// b / a, or a very large stand-in. For a real `a` that keeps the direction of b, so that r comes out real.
template <Real R>
Complex<R> rotation_quotient(Complex<R> a, Complex<R> b) {
  auto [q, stand_in] = div_safe(b, a);
  if (!stand_in) return q;
  q /= R(2);
  if (a.im != 0) return q;
  R re = std::abs(b.re), im = std::abs(b.im);
  return re >= im ? Complex{q.re, q.im * (im / re)} : Complex{q.re * (re / im), q.im};
}

template <Real R>
struct Rotation {
  Carried<R> c;
  Complex<R> s;
};

template <Real R>
Rotation<R> rotation_of(Complex<R> q) {
  auto modulus = Carried<R>(std::sqrt(squared_modulus(q)));
  R rounded = R(modulus);
  if (rounded >= saturation<R>) {
    R re = R(q.re / modulus), im = R(q.im / modulus);
    return {0, {re, is_single<R> ? 0 - im : -im}};
  }
  if (rounded > large_quotient<R>) return {1 / modulus, conj(q) / rounded};
  if (rounded >= small_quotient<R>) {
    Carried<R> c = 1 / std::sqrt(modulus * modulus + 1);
    return {c, conj(q) * R(c)};
  }
  return {1, conj(q)};
}

}  // namespace

template <Scalar T>
void entry::rotg(T& a, const T& b, RealOf<T>& c, T& s) {
  using R = RealOf<T>;
  using CarriedComplex = Complex<Carried<R>>;
  if (b == T(0)) {
    c = 1;
    s = 0;
    return;
  }
  auto [cosine, sine] = rotation_of(rotation_quotient(a, b));
  a = a.im == 0 ? T(R(cosine * a.re + real(CarriedComplex(sine) * CarriedComplex(b))))
                : R(cosine) * a + sine * b;
  c = R(cosine);
  s = sine;
}

VORN_INSTANTIATE_COMPLEX(entry::rotg);

}  // namespace vorn::blas
