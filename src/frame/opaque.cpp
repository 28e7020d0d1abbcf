// The one copy of the wait for stores to drain.
#include "frame/opaque.h"

#include <atomic>

namespace vorn {

[[gnu::noinline]] void drain_stores() { std::atomic_thread_fence(std::memory_order_seq_cst); }

}  // namespace vorn
