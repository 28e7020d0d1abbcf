#include "fft/per_thread.h"

#include <atomic>

#include "fft/kept_plans.h"
#include "frame/workspace.h"

namespace vorn::fft {

namespace {
/// Frees the scratch of a thread as the thread ends.
struct Scratch {
  std::byte* block = nullptr;
  ~Scratch() {
    if (block != nullptr) detail::wsfree(block);
  }
};
constinit thread_local Scratch scratch;

constinit thread_local ThreadSlots slots;

/// Destroys the objects of the thread's slots as it ends.
struct SlotsEnd {
  ~SlotsEnd() {
    for (int i = 0; i < ThreadSlots::room; ++i)
      if (slots.objects[i] != nullptr) slots.destroy[i](slots.objects[i]);
  }
};
constinit thread_local SlotsEnd slots_end;
constinit std::atomic<int> slots_taken = 0;
}  // namespace

ThreadSlots* thread_slots() { return &slots; }

void end_thread_slots_with_thread() {
  [[maybe_unused]] SlotsEnd& arranged = slots_end;  // its first use arranges its end
}

int new_thread_slot() {
  int slot = slots_taken.fetch_add(1);
  return slot < ThreadSlots::room ? slot : -1;
}

std::byte* thread_scratch() {
  Scratch& own = scratch;
  if (own.block == nullptr && thread_scratch_bytes <= workspace_limit.load(std::memory_order_relaxed))
    own.block = static_cast<std::byte*>(detail::wsalloc(thread_scratch_bytes));
  return own.block;
}

}  // namespace vorn::fft
