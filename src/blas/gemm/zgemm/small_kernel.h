// The column update of ZGEMM's small path, for each instruction set.
#pragma once

#include "frame/scalar.h"

namespace vorn::blas::zgemm {

/// c(i) += factor·a(i) for i < m: each part of the product is two rounded products and their sum, then
/// added to c.
template <class Isa>
void add_multiple(Complex64 factor, const Complex64* a, Complex64* c, Index m);

}  // namespace vorn::blas::zgemm
