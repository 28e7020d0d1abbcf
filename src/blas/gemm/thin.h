// The multiply for blocks too narrow for a register tile. It needs no workspace, and serves any shape.
#pragma once

#include "blas/gemm/thin_kernels.h"

namespace vorn::blas::real_gemm {

/// Alpha must not be zero.
///
/// With A as it is stored, an element begins at beta·C and takes (alpha·b)·a for each b that is not zero, in
/// order of depth. With A transposed it is beta·C + alpha·sum, unfused, for the sum of every a·b. Fused
/// kernels form that sum in order of depth, and so does single precision when B is transposed too; the
/// others form it in lanes.
template <Real T>
void gemm_thin(ThinKernels<T> kernels, const Product<T>& p);

/// Whether `gemm_thin` sums each element of `part`, a block of `p`, as it does in `p`. Sums in lanes begin at
/// the first 16-byte boundary of the line that leads, and with B as it is stored that is the line of the
/// operand on the longer side of C: so the two must have their longer sides alike.
template <Real T>
bool thin_sums_alike(ThinKernels<T> kernels, const Product<T>& p, const Product<T>& part);

}  // namespace vorn::blas::real_gemm
