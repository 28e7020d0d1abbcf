// The kernels for contiguous vectors of n ≥ 1 elements.
#pragma once

#include "frame/isa.h"

namespace vorn::blas {

/// Without FMA, the kernels serve only processors with SSE3; the others get the plain loops.
inline bool has_sse3() { return processor().sse_level == 3; }

/// y += alpha·x
template <Scalar T, class Isa>
void axpy_kernel(Index n, T alpha, const T* x, T* y);

/// x *= alpha, whatever alpha is.
template <Scalar T, class Isa>
void scal_kernel(Index n, T alpha, T* x);

/// xᵀ·y. The order of the additions depends on n, on whether Isa is fused, and on the address of x.
template <Real R, class Isa>
R real_dot_kernel(Index n, const R* x, const R* y);

/// xᵀ·y or xᴴ·y. Unfused, the order of the additions depends on the addresses, and xᴴ·y needs both vectors
/// aligned to an element.
template <Scalar T, class Isa, bool Conjugate>
T complex_dot_kernel(Index n, const T* x, const T* y);

/// The sum of the squares of the `count` reals at v, added one after another, if every one lies, as a
/// magnitude, in [small, big], or is a NaN or a zero; else -1.
template <Real R, class Isa>
R middle_sum_of_squares(Index count, const R* v, R small, R big);

}  // namespace vorn::blas
