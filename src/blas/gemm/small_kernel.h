// The kernels of the small-matrix path, which read B where it lies.
#pragma once

#include "blas/gemm/product.h"

namespace vorn::blas::real_gemm {

/// The row heights that have a kernel, and the form in which the kernels read B.
struct SmallShape {
  static constexpr Index least_height = 8;
  /// Up to this height a product of one step is made in one call, past it in the calls of `next_height`.
  static constexpr Index most_one_step_rows = 64;
  Index last_consecutive_height;  ///< every height from the least to this one has a kernel
  Index full_height;              ///< and so has this
  Index b_copies;                 ///< each column of B holds its values this many times over
};

template <Real T>
inline constexpr SmallShape small_shape = is_single<T> ? SmallShape{32, 56, 2} : SmallShape{16, 28, 1};

/// The height of the next kernel call, when `left` rows remain: one that has a kernel. It never leaves fewer
/// than the least height, and cuts the rows between the consecutive heights and the full one in two calls.
template <Real T>
constexpr Index next_height(Index left) {
  constexpr SmallShape shape = small_shape<T>;
  if (left == shape.full_height || left >= shape.full_height + shape.least_height) return shape.full_height;
  if (left <= shape.last_consecutive_height) return left;
  if (is_single<T>) return left > 48 ? 32 : 16;
  return left > 24 && left <= 32 ? left - 16 : 8;
}

/// A height filled up to a multiple of 16 bytes.
template <Real T>
constexpr Index scaled_height(Index height) {
  return round_up(height, 16 / Index{sizeof(T)});
}

/// C = (alpha·A)·B + beta·C on one block of rows, of a height that has a kernel; or of any height from the
/// least on, where A has one step and there is no room for alpha·A, which a product of one step holds in
/// registers. Each element is one sum in order of depth, begun by its first product, to which beta·C is
/// added last; all of it is fused if the instruction set is.
template <Real T>
struct SmallCall {
  T alpha;
  Matrix<const T> a, b;
  T beta;
  Matrix<T> c;
  T* scaled_a;  ///< alpha·A, in columns of `scaled_height` elements; null with alpha 1 or one step, or
                ///< unused where A is read where it lies
  bool pack_a = true;  ///< if not, an earlier call has filled `scaled_a`, and neither alpha nor A is read
};

template <Real T>
using SmallKernels = void (*)(const SmallCall<T>&);

/// Single precision has the instance for Sse2 alone.
template <Real T, class Isa>
void small_kernels(const SmallCall<T>& call);

}  // namespace vorn::blas::real_gemm
