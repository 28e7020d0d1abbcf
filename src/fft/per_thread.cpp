#include "fft/per_thread.h"

#include <atomic>
#include <utility>

#include "fft/kept_plans.h"
#include "frame/workspace.h"

namespace vorn::fft {

namespace {
// What a thread keeps on the heap is held by trivially destructible objects, which stay readable while the
// thread ends: a destructor that runs after the ends below, of a thread-local object or a key of the thread,
// may call a transform. Once a thread's end has freed a block, the thread takes none again: the calls then
// run as where memory could not be had.
constinit thread_local std::byte* scratch_block = nullptr;
constinit thread_local bool scratch_ended = false;

/// Frees the scratch of a thread as the thread ends.
struct ScratchEnd {
  ~ScratchEnd() {
    scratch_ended = true;
    if (scratch_block != nullptr) detail::wsfree(std::exchange(scratch_block, nullptr));
  }
};
constinit thread_local ScratchEnd scratch_end;

constinit thread_local ThreadSlots slots;
constinit thread_local bool slots_ended = false;

/// Destroys the objects of the thread's slots as it ends.
struct SlotsEnd {
  ~SlotsEnd() {
    slots_ended = true;
    for (int i = 0; i < ThreadSlots::room; ++i)
      if (void* object = std::exchange(slots.objects[i], nullptr)) slots.destroy[i](object);
  }
};
constinit thread_local SlotsEnd slots_end;
constinit std::atomic<int> slots_taken = fixed_thread_slots;
}  // namespace

ThreadSlots* thread_slots() { return &slots; }

bool end_thread_slots_with_thread() {
  if (slots_ended) return false;
  [[maybe_unused]] SlotsEnd& arranged = slots_end;  // its first use arranges its end
  return true;
}

int new_thread_slot() {
  int slot = slots_taken.fetch_add(1);
  return slot < ThreadSlots::room ? slot : -1;
}

std::byte* thread_scratch() {
  if (scratch_block == nullptr && !scratch_ended &&
      thread_scratch_bytes <= workspace_limit.load(std::memory_order_relaxed)) {
    [[maybe_unused]] ScratchEnd& arranged = scratch_end;  // its first use arranges its end
    scratch_block = static_cast<std::byte*>(detail::wsalloc(thread_scratch_bytes));
  }
  return scratch_block;
}

}  // namespace vorn::fft
