// Where arrays lie: the lines of the cache, and the boundaries on which some orders of summation depend.
#pragma once

#include "frame/scalar.h"

namespace vorn {

inline constexpr std::size_t cache_line_bytes = 64;

/// A page of memory. Addresses a multiple of it apart fall in the same few sets of the first-level cache, and
/// a load may wait for an earlier store to an address that is the same modulo pages.
inline constexpr Index page_bytes = 4096;

// The blocks that calls keep on the stack. Every call may run on a thread of 128 KB, and the routines that it
// calls take their own, so only the multiplies and the transforms, which call no others with blocks as large,
// keep more than `stack_scratch_bytes`: the real multiply's buffers up to 64 KB (`blas/gemm/tuning.h` holds
// its two budgets), the complex ones 48 KB, and a transform's block of a composite factor 64 KB.

/// The most that a call keeps on the stack for scratch of its own, beyond the buffers of the multiplies.
inline constexpr Index stack_scratch_bytes = 16384;

/// The buffers of a double-complex and of a single-complex multiply.
inline constexpr Index zgemm_stack_bytes = 48 << 10, cgemm_stack_bytes = 48 << 10;

/// The elements of a transform's block, in which the stages of a composite factor meet in the cache: 64 KB of
/// double-complex numbers, and of the two blocks of reals of a real transform in double precision.
inline constexpr Index transform_block_elements = 4096;

/// The triangular factor of a block of reflectors that a product with Q forms.
inline constexpr Index reflector_factor_stack_bytes = 8 << 10;

/// The panels of rotations, one for each thread, of an eigenvector update of order 32.
inline constexpr Index rotation_panel_stack_bytes = 4096;

/// The elements in one line of the cache.
template <Scalar T>
inline constexpr int cache_line = cache_line_bytes / sizeof(T);

inline bool is_aligned(const void* address, std::size_t bytes) {
  return reinterpret_cast<std::uintptr_t>(address) % bytes == 0;
}

/// How many whole elements lie between `x` and the next multiple of `bytes`.
template <class T>
Index before_boundary(const T* x, std::size_t bytes = 16) {
  return Index(-reinterpret_cast<std::uintptr_t>(x) % bytes / sizeof(T));
}

}  // namespace vorn
