// ZGEMM's kernels for a depth of a few steps, on the medium and the narrow path. Each updates C where it
// lies, beta·C included, with the operations that its path's kernel gives each element.
#pragma once

#include "blas/gemm/zgemm/medium_kernel.h"

namespace vorn::blas::zgemm {

/// The most steps of the depth that these kernels take.
inline constexpr Index thin_depth = 4;

/// A block of C by one slice of the medium path, as `medium_kernel` makes it in a direct call, with the
/// columns paired from the block's first.
struct ThinSlice {
  const Complex64* a;  ///< row pairs, an odd last row padded
  Operand<Complex64> b;
  Index depth;
  Complex64 beta;
  Matrix<Complex64> c;  ///< read unless beta is zero
};

template <class Isa>
void thin_kernel(const Rounding& rounding, const ThinSlice& slice);

/// One chunk of columns of the narrow path, as its panels make it after C = beta·C: each part of an element
/// is one running sum in the order of the depth, the chunk's first column the one that gathers the panels.
struct NarrowThinSlice {
  Operand<Complex64> a;
  const Complex64* b;  ///< alpha·op(B): step k of column j at b[j·b_ld + k]
  Index b_ld;
  Index depth;
  Complex64 beta;
  Matrix<Complex64> c;  ///< at least 4 rows, as every panel has
};

template <class Isa>
void narrow_thin_kernel(const NarrowThinSlice& slice);

}  // namespace vorn::blas::zgemm
