// The kernels of the small-matrix path, which read B where it lies.
#pragma once

#include "blas/gemm/product.h"

namespace vorn::blas::real_gemm {

/// The row heights that have a kernel, and the form in which the kernels read B.
struct SmallShape {
  static constexpr Index least_height = 8;
  Index last_consecutive_height;  ///< every height from the least to this one has a kernel
  Index full_height;              ///< and so has this
  Index b_copies;                 ///< each column of B holds its values this many times over
};

template <Real T>
inline constexpr SmallShape small_shape = is_single<T> ? SmallShape{32, 56, 2} : SmallShape{16, 28, 1};

/// A height filled up to a multiple of 16 bytes.
template <Real T>
constexpr Index scaled_height(Index height) {
  return round_up(height, 16 / Index{sizeof(T)});
}

/// C = (alpha·A)·B + beta·C on one block of rows. Each element is one sum in order of depth, begun by its
/// first product, to which beta·C is added last; all of it is fused if the instruction set is.
template <Real T>
struct SmallCall {
  T alpha;
  Matrix<const T> a, b;
  T beta;
  Matrix<T> c;
  T* scaled_a;         ///< alpha·A, in columns of `scaled_height` elements
  bool pack_a = true;  ///< if not, an earlier call has filled `scaled_a`, and neither alpha nor A is read
};

template <Real T>
using SmallKernels = void (*)(const SmallCall<T>&);

/// Single precision has the instance for Sse2 alone.
template <Real T, class Isa>
void small_kernels(const SmallCall<T>& call);

}  // namespace vorn::blas::real_gemm
