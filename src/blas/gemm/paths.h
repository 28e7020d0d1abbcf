// The two paths that need buffers. Each says how large they are, and then runs in them.
#pragma once

#include <array>

#include "blas/gemm/plan.h"

namespace vorn::blas::real_gemm {

/// A buffer for A, one for B and one for the kernel; or their sizes, in elements.
template <Real T>
using Buffers = std::array<T*, 3>;
using BufferSizes = std::array<Index, 3>;

/// The small path reads its operands in place, after copying those that its kernels could not read so. It
/// takes products of at least `SmallShape::least_height` rows.
template <Real T>
void gemm_small(const Engine<T>& engine, Extent chunk, const Product<T>& p, Buffers<T> buffers);

/// What this product touches.
template <Real T>
BufferSizes small_needs(Extent chunk, const Product<T>& p);

/// What a workspace query allows for; all zero if it asks for no workspace.
template <Real T>
BufferSizes small_allowance(Extent chunk, const Product<T>& p);

/// How the blocked path cuts a product: into blocks that the buffers hold, and those into the plan's chunks.
struct Blocking {
  Plan plan;
  Extent caps;
  Extent block;
};

Blocking blocking(const DriverTraits& traits, const Plan& plan, Extent size);

template <Real T>
void gemm_blocked(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p, Buffers<T> buffers);

template <Real T>
BufferSizes blocked_needs(const Engine<T>& engine, const Blocking& cuts, Extent size);

template <Real T>
BufferSizes blocked_allowance(const Engine<T>& engine, const Blocking& cuts, Extent size);

}  // namespace vorn::blas::real_gemm
