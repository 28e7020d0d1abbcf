// The division of the triangular solves.
#pragma once

#include "frame/wide.h"

namespace vorn {

/// t / d. The complex quotient is the textbook's, in a format so wide that nothing overflows on the way.
template <Scalar T>
T divide(T t, T d) {
  if constexpr (is_complex<T>) {
    return T(widened(t) * conj(widened(d)) / squared_modulus(d));
  } else {
    return t / d;
  }
}

}  // namespace vorn
