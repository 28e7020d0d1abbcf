#include "fft/per_thread.h"

#include "fft/kept_plans.h"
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

/// The objects of the kinds that a thread keeps on the heap, destroyed as the thread ends.
struct Slots {
  static constexpr int room = 8;
  const void* kinds[room]{};
  void* objects[room]{};
  void (*destroy[room])(void*){};
  ~Slots() {
    for (int i = 0; i < room; ++i)
      if (objects[i] != nullptr) destroy[i](objects[i]);
  }
};
constinit thread_local Slots slots;
}  // namespace

ThreadRoom* thread_room() { return &room; }

void** thread_slot(const void* kind, void (*destroy)(void*)) {
  Slots& own = slots;
  for (int i = 0; i < Slots::room; ++i) {
    if (own.kinds[i] == nullptr) {
      own.kinds[i] = kind;
      own.destroy[i] = destroy;
    }
    if (own.kinds[i] == kind) return &own.objects[i];
  }
  return nullptr;
}

std::byte* thread_scratch() {
  Scratch& own = scratch;
  if (own.block == nullptr && thread_scratch_bytes <= workspace_limit.load(std::memory_order_relaxed))
    own.block = static_cast<std::byte*>(detail::wsalloc(thread_scratch_bytes));
  return own.block;
}

}  // namespace vorn::fft
