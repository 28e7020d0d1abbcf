// The routine of a precision, among the four that a reference routine comes in.
#pragma once

#include "frame/scalar.h"

namespace vorn::lapack {

/// The one of `s`, `d`, `c` and `z` that belongs to precision T. Where T is only ever real or only complex,
/// the other two may repeat its pair.
template <Scalar T>
auto& in_precision(auto& s, auto& d, auto& c, auto& z) {
  if constexpr (is_complex<T>) {
    if constexpr (is_single<T>)
      return c;
    else
      return z;
  } else if constexpr (is_single<T>) {
    return s;
  } else {
    return d;
  }
}

}  // namespace vorn::lapack
