// A format so wide that no product of two elements overflows or underflows in it.
#pragma once

#include "frame/scalar.h"

namespace vorn {

template <Real R>
using Widened = std::conditional_t<is_single<R>, double, long double>;

template <Real R>
Complex<Widened<R>> widened(Complex<R> z) {
  return Complex<Widened<R>>(z);
}

template <Real R>
Widened<R> squared_modulus(Complex<R> z) {
  auto [re, im] = widened(z);
  return re * re + im * im;
}

/// The modulus, rounded to R from the wide format.
template <Real R>
R wide_modulus(Complex<R> z) {
  return R(std::sqrt(squared_modulus(z)));
}

}  // namespace vorn
