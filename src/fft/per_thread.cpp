#include "fft/per_thread.h"

#include "frame/workspace.h"

namespace vorn::fft {

namespace {
constinit thread_local ThreadRoom room;

/// Frees the scratch of a thread as the thread ends.
struct Scratch {
  std::byte* block = nullptr;
  ~Scratch() {
    if (block != nullptr) detail::wsfree(block);
  }
};
constinit thread_local Scratch scratch;
}  // namespace

ThreadRoom* thread_room() { return &room; }

std::byte* thread_scratch() {
  Scratch& own = scratch;
  if (own.block == nullptr && thread_scratch_bytes <= workspace_limit.load(std::memory_order_relaxed))
    own.block = static_cast<std::byte*>(detail::wsalloc(thread_scratch_bytes));
  return own.block;
}

}  // namespace vorn::fft
