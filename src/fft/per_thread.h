// The scratch that each thread keeps for the codelets whose buffers would outgrow the stack.
#pragma once

#include <cstddef>

#include "fft/modes.h"

namespace vorn::fft {

/// The files that take what a thread keeps are compiled with thread-local descriptors
/// (`-mtls-dialect=gnu2`). In a library that the program loads as it starts, it is then found in a few
/// instructions, without a call of the dynamic linker. In one that it opens later, a search may allocate it
/// (the first of each thread, or the first after another library is opened), and there the C library of
/// Debian 12 does not keep the vector registers, which the compiler takes to be kept: so the search is a call
/// of its own, across which no caller keeps them.

/// Scratch of `thread_scratch_bytes`, on a cache line, that this thread takes on its first use and keeps
/// until it ends; null where the memory could not be had, and the next use asks again. It serves one call at
/// a time: a call may not hold it across another that takes it. Its size is that of the buffers of the
/// codelets of single 1024 and double 512 points. Those of double 1024, 40 KB, are left to the stages: with
/// the caller's arrays they outgrow the first-level cache, and the codelet ran 1.00-1.07 of the time of the
/// stages out of place and 1.22-1.26 in place (scripts/micro/codelet_buffers.cpp).
inline constexpr Index thread_scratch_bytes = 24640;
[[gnu::noinline]] std::byte* thread_scratch();

}  // namespace vorn::fft
