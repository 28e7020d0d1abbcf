// The division of the triangular solves.
#pragma once

#include "frame/wide.h"

namespace vorn {

/// t / d. The complex quotient is the textbook's, in a format so wide that nothing overflows on the way. By a
/// divisor with an infinite part, where that quotient is NaN, it is Smith's, as compiled Fortran divides: a
/// finite t then gives zeros, and a t with an infinite or NaN part, or a divisor whose other part is not
/// finite, gives NaN.
template <Scalar T>
T divide(T t, T d) {
  if constexpr (is_complex<T>) {
    if (std::isinf(d.re) || std::isinf(d.im)) return t / d;
    return T(widened(t) * conj(widened(d)) / squared_modulus(d));
  } else {
    return t / d;
  }
}

}  // namespace vorn
