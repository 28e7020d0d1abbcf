// The two paths that need buffers. Each says how large they are, and then runs in them.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "blas/gemm/plan.h"

namespace vorn::blas::real_gemm {

/// A buffer for A, one for B and one for the kernel; or their sizes, in elements.
template <Real T>
using Buffers = std::array<T*, 3>;
using BufferSizes = std::array<Index, 3>;

/// The call for these steps of a block, all of whose depth is `p`.
template <Real T>
KernelCall<T> kernel_call(const Product<T>& p, Range steps, Extent chunk, Buffers<T> buffers) {
  auto [a, b, tile_buffer] = buffers;
  Mode mode = mode_of(steps, p.k(), chunk.k);
  T beta = mode == Mode::direct && steps.first > 0 ? 1 : p.beta;
  return {a, b, steps.size(), mode, tile_buffer, beta, p.c};
}

/// The room of one packed chunk of B on the fused paths. It keeps every chunk aligned to 16 bytes.
template <Real T>
Index packed_b_spacing(const KernelShape& shape, Index n, Index depth) {
  if constexpr (is_single<T>) return round_up(shape.b_format().step_size(n) * depth, 4);
  return round_up(n, shape.cols) * depth;
}

/// The `count` elements from `from` on, `apart` apart, stored side by side from `to` on. Four at a time,
/// which halves the instructions of a loop that the stride's cache lines bound.
template <Real T>
inline void gather(const T* from, Index apart, Index count, T* to) {
  Index i = 0;
  for (; i + 4 <= count; i += 4, from += 4 * apart) {
    const T x0 = from[0], x1 = from[apart], x2 = from[2 * apart], x3 = from[3 * apart];
    to[i] = x0, to[i + 1] = x1, to[i + 2] = x2, to[i + 3] = x3;
  }
  for (; i < count; ++i, from += apart) to[i] = *from;
}

/// The small path reads its operands in place, after copying those that its kernels could not read so. It
/// takes products of at least `SmallShape::least_height` rows.
template <Real T>
void gemm_small(const Engine<T>& engine, const Extent& chunk, const Product<T>& p, const Buffers<T>& buffers);

/// The small path for a product of one kernel call whose copies fit a block on the stack: a plain operand
/// is read where it lies, and with alpha 1 so is A. False, with nothing done, for any other.
template <Real T>
bool gemm_small_at_once(const Engine<T>& engine, const Extent& chunk, const Product<T>& p);

/// What this product touches.
template <Real T>
BufferSizes small_needs(const Extent& chunk, const Product<T>& p);

/// What a workspace query allows for; all zero if it asks for no workspace.
template <Real T>
BufferSizes small_allowance(Extent chunk, const Product<T>& p);

template <Real T>
void gemm_blocked(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p, Buffers<T> buffers);

/// What `gemm_in_place` takes of the buffers for A and for B; it takes none for the kernel.
struct InPlaceNeeds {
  Index a = -1, b = 0;  ///< `a` is -1 where `gemm_blocked` would not make the product in place, in one block

  bool made() const { return a >= 0; }
};

/// The needs of `p` in place, where its A takes at most `most_a_bytes`: the sums are the same for any A,
/// which the blocked path reads in place only where it stays in the first-level cache. Small enough to come
/// back in registers: sizes returned through memory were read back by the caller in one load wider than each
/// of the stores that made them, which had to land first.
template <Real T>
InPlaceNeeds in_place_needs(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p,
                            Index most_a_bytes = in_place_a_bytes);

/// The sums of `gemm_blocked` for a product of `in_place_needs`, in buffers of those sizes for A and B. The
/// buffers come apart, in registers: as one array they went through memory, stored a pointer at a time and
/// read back two at once.
template <Real T>
void gemm_in_place(const Engine<T>& engine, const Product<T>& p, T* a, T* b);

/// The blocked path's sums in `room` alone, which must hold `least_room_for_pieces` elements from a cache
/// line on: C is made in pieces small enough for it, each element summed as in `gemm_blocked`.
template <Real T>
void gemm_blocked_in_pieces(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p,
                            std::span<T> room);

template <Real T>
Index least_room_for_pieces(const Engine<T>& engine, const Blocking& cuts);

/// The blocked path for a product of `one_block`, with the whole panels of its B packed already as `laid`
/// says. The buffer for B holds the leftover columns of one chunk.
template <Real T>
void gemm_on_packed_b(const Engine<T>& engine, Extent chunk, const Product<T>& p, T* packed_b, Laid laid,
                      Buffers<T> buffers);

/// The same with all of A packed already, as `laid` says. The buffer for B holds all of its depth.
template <Real T>
void gemm_on_packed_a(const Engine<T>& engine, Extent chunk, const Product<T>& p, const T* packed_a,
                      Laid laid, Buffers<T> buffers);

/// The fused blocked path for the block columns of a grid of one row, each of which would be one block of
/// one chunk of rows and of depth: A is packed once for all of them. The buffers are as large as the needs
/// of each.
template <Real T>
void gemm_blocked_columns(const Engine<T>& engine, Extent chunk, const Product<T>& p, ThreadGrid grid,
                          Buffers<T> buffers);

template <Real T>
BufferSizes blocked_needs(const Engine<T>& engine, const Blocking& cuts, Extent size);

template <Real T>
BufferSizes blocked_allowance(const Engine<T>& engine, const Blocking& cuts, Extent size);

}  // namespace vorn::blas::real_gemm
