// Products for the tests of ZGEMM.
#pragma once

#include "blas/gemm/complex_product.h"
#include "blas/gemm/zgemm/paths.h"

namespace vorn::test {

using Z = Complex64;

struct Problem : ComplexProduct<Z> {
  using ComplexProduct::ComplexProduct;

  blas::zgemm::Product into(Matrix<Z> result) const { return {alpha, a(), b(), beta, result}; }

  /// The result on one thread.
  Dense<Z> computed() const {
    Dense<Z> result = c;
    blas::zgemm::driver(into(result), {});
    return result;
  }
};

}  // namespace vorn::test
