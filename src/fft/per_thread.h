// Room in each thread for what its last call made, for the calls that repeat it, and the scratch that it
// keeps for the codelets whose buffers would outgrow the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "fft/modes.h"
#include "frame/simd.h"

namespace vorn::fft {

/// The calls that what a thread keeps serves: those of this length and COMM, in this direction, with this
/// scale and at this width of vectors, while the words of COMM that reading the plan looked at hold the
/// same bits. The place of COMM, with the length, fixes those of the words read and of the table.
struct CallKey {
  Index length = 0;  ///< 0 matches no call
  std::uintptr_t comm = 0;
  std::uint64_t scale = 0;  ///< its bits, where the calls have one
  Direction direction = Direction::forward;
  bool wide = false;  ///< vectors, which choose the kernels

  /// Whether a call of these has this key: with few branches, as every repeated call asks, and from the
  /// call's own values, as a key made for the comparison would pass through memory.
  VORN_INLINE bool matches(Index call_length, std::uintptr_t call_comm, std::uint64_t call_scale,
                           Direction call_direction, bool call_wide) const {
    return ((call_length ^ length) | (call_scale ^ scale) | (call_comm ^ comm)) == 0 &&
           ((call_direction == direction) & (call_wide == wide));
  }
};

/// Room in each thread for one kind of thing that it keeps: the last that it took. It comes out of the stack
/// of every thread of the program, so the kinds share it and each should be small; taking one ends what
/// another left.
struct ThreadRoom {
  /// Enough for what is kept now: the last real plan of double precision, with its passes and the words of
  /// COMM that it watches, takes 944 bytes.
  static constexpr std::size_t bytes = 1024;

  /// Whose the room is: the address of its `tag`.
  template <class Kind>
  static constexpr char tag = 0;

  const void* tenant = nullptr;
  alignas(std::max_align_t) std::byte room[bytes]{};
};

/// The files that take the room are compiled with thread-local descriptors (`-mtls-dialect=gnu2`). In a
/// library that the program loads as it starts, the room is then found in a few instructions, without a
/// call of the dynamic linker. In one that it opens later, a search may allocate the room (the first of each
/// thread, or the first after another library is opened), and there the C library of Debian 12 does not keep
/// the vector registers, which the compiler takes to be kept: so the search is a call of its own, across
/// which no caller keeps them.
[[gnu::noinline]] ThreadRoom* thread_room();

/// Scratch of `thread_scratch_bytes`, on a cache line, that this thread takes on its first use and keeps
/// until it ends; null where the memory could not be had, and the next use asks again. It serves one call at
/// a time: a call may not hold it across another that takes it. Its size is that of the buffers of the
/// codelets of single 1024 and double 512 points. Those of double 1024, 40 KB, are left to the stages: with
/// the caller's arrays they outgrow the first-level cache, and the codelet ran 1.00-1.07 of the time of the
/// stages out of place and 1.22-1.26 in place (scripts/micro/codelet_buffers.cpp).
inline constexpr Index thread_scratch_bytes = 24640;
[[gnu::noinline]] std::byte* thread_scratch();

/// The `Kind` that this thread keeps, made anew where another kind held the room. Not inlined: the making
/// would take registers from the callers' other paths.
template <class Kind>
[[gnu::noinline]] Kind& per_thread() {
  static_assert(std::is_trivially_destructible_v<Kind>, "a thread's end destroys nothing");
  static_assert(sizeof(Kind) <= ThreadRoom::bytes && alignof(Kind) <= alignof(std::max_align_t));
  ThreadRoom* room = thread_room();
  if (room->tenant != &ThreadRoom::tag<Kind>) [[unlikely]] {
    new (room->room) Kind();
    room->tenant = &ThreadRoom::tag<Kind>;
  }
  return *std::launder(reinterpret_cast<Kind*>(room->room));
}

}  // namespace vorn::fft
