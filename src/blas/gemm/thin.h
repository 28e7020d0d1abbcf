// The multiply for blocks too narrow for a register tile. It needs no workspace, and serves any shape.
#pragma once

#include "blas/gemm/product.h"

namespace vorn::blas::real_gemm {

/// Each element is one sum in order of depth, fused if the instruction set is. Alpha must not be zero.
///
/// With A as it is stored, the sum begins at beta·C and takes (alpha·b)·a for each b that is not zero. With A
/// transposed it begins at +0 and takes every a·b, and C becomes beta·C + alpha·sum, unfused.
///
/// Single precision has no fused instances.
template <Real T, class Isa>
void gemm_thin(const Product<T>& p);

}  // namespace vorn::blas::real_gemm
