// A real symmetric matrix written out in full from one triangle.
#pragma once

#include "frame/isa.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// square = alpha·A, both triangles, from the triangle `uplo` of `a`; each element of the other triangle
/// is its mirror's. The other triangle of `a` is not read.
template <Real T, class Isa>
void write_out_kernel(Uplo uplo, T alpha, Matrix<const T> a, Matrix<T> square);

template <Real T>
void write_out(Uplo uplo, T alpha, Matrix<const T> a, Matrix<T> square) {
  with_unfused_isa([&]<class Isa>(Isa) { write_out_kernel<T, Isa>(uplo, alpha, a, square); });
}

}  // namespace vorn::blas::level3
