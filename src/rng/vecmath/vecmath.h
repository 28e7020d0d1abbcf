// Elementary functions of whole arrays. An output may be the input itself; no other overlap is allowed.
// The order of the operations is fixed and none is fused, so every processor gives the same bits.
#pragma once

#include "frame/scalar.h"

namespace vorn::rng {

/// y = e^x. A result that would be subnormal may be 0.
template <Real T>
void vexp(Index n, const T* x, T* y);

/// y = ln x
template <Real T>
void vlog(Index n, const T* x, T* y);

/// y = c·ln x. In double precision it is good only to about 1e-13, and x must be 0 or positive and normal.
template <Real T>
void vlogscaled(Index n, const T* x, T* y, T c);

template <Real T>
void vsincos(Index n, const T* x, T* sine, T* cosine);

namespace kernel {
template <Real T, class Isa>
void vexp(Index n, const T* x, T* y);
template <Real T, class Isa>
void vlog(Index n, const T* x, T* y);
template <Real T, class Isa>
void vlogscaled(Index n, const T* x, T* y, T c);
template <Real T, class Isa>
void vsincos(Index n, const T* x, T* sine, T* cosine);
}  // namespace kernel

}  // namespace vorn::rng
