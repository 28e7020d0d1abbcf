// Products of a few rows, columns and steps, summed as the thin path sums them, without its bands, scratch
// and plan.
#pragma once

#include <array>

#include "blas/gemm/product.h"

namespace vorn::blas::real_gemm {

/// The most rows, columns and depth of a tiny product.
inline constexpr Index tiny_order = 7;

template <Real T>
bool is_tiny(const Product<T>& p) {
  return p.m() <= tiny_order && p.n() <= tiny_order && p.k() <= tiny_order && p.has_terms();
}

/// The kernels of a tiny product with terms, by its rows and depth. With A as it is stored an element begins
/// at beta·C
/// (+0 where beta is 0) and takes (alpha·b)·a for each b that is not zero; with A transposed it is
/// beta·C + alpha·sum, unfused, for the sum of every a·b from +0 (alpha·sum where beta is 0). Each sum runs
/// in order of depth, fused if the instruction set is: the bits of the thin path on any shape.
template <Real T>
using TinyKernels = std::array<std::array<void (*)(const Product<T>&), tiny_order + 1>, tiny_order + 1>;

template <Real T, class Isa>
const TinyKernels<T>& tiny_kernels();

/// Makes a tiny product with terms where its plan takes the thin path, on this processor's kernel. False,
/// with nothing done, where the plan takes another.
template <Real T>
bool gemm_tiny(const Product<T>& p);

}  // namespace vorn::blas::real_gemm
