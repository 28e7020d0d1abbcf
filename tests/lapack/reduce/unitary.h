// The unitary factors of a reduction, straight from its stored reflectors.
#pragma once

#include "lapack/eigen/checks.h"
#include "lapack/qr/reflections.h"

namespace vorn::test {

/// Q·X, which must have the lengths and angles of X.
template <Scalar T>
Dense<T> unitary_image(const Reflections<T>& q, const Dense<T>& x) {
  Dense<T> image = q.times(x);
  EXPECT_TRUE(close_to(product<T>(adjoint<T>(image), image), product<T>(adjoint<T>(x), x), x.rows()));
  return image;
}

}  // namespace vorn::test
