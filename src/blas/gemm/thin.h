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

}  // namespace vorn::blas::real_gemm
