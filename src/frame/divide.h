// The division of the triangular solves.
#pragma once

#include "frame/scalar.h"

namespace vorn {

/// t / d. The complex quotient is the textbook's, in a format so wide that nothing overflows on the way.
template <Scalar T>
T divide(T t, T d) {
  if constexpr (is_complex<T>) {
    using Wide = Complex<std::conditional_t<is_single<T>, double, long double>>;
    Wide divisor(d);
    return T(Wide(t) * conj(divisor) / (divisor.re * divisor.re + divisor.im * divisor.im));
  } else {
    return t / d;
  }
}

}  // namespace vorn
