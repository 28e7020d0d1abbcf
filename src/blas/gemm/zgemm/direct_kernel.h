// ZGEMM's narrow path on C where it lies: the two parts of an element side by side in a register, as C holds
// them, beta·C and all the steps in one pass, with the operations that the panel kernel gives each element.
#pragma once

#include "frame/views.h"

namespace vorn::blas::zgemm {

/// One chunk of columns of the narrow path, as its panels make it after C = beta·C: each part of an element
/// is one running sum in the order of the depth, the chunk's first column the one that gathers the panels.
/// The depth may be any, since C holds the sums between the chunks of the depth exactly as they are.
struct NarrowDirectSlice {
  Operand<Complex64> a;
  Operand<Complex64> b;  ///< alpha·op(B) as the panels read it, or op(B) itself where `alpha` is not one
  Complex64 beta;
  Matrix<Complex64> c;  ///< read unless beta is zero
  /// Where not one, b is B as it lies beside an A as it lies, through at most `most_scaled_depth` steps, and
  /// the kernel forms alpha·B a few columns at a time as it reaches them, each element as the panels' pack
  /// forms it.
  Complex64 alpha = 1;
};

/// The deepest B that the kernel scales itself.
inline constexpr Index most_scaled_depth = 8;

template <class Isa>
void narrow_direct_kernel(const NarrowDirectSlice& slice);

}  // namespace vorn::blas::zgemm
