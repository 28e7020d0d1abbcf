#include "frame/workspace.h"

#include "frame/platform/platform.h"

namespace vorn {

constinit std::atomic<Index> workspace_limit = std::numeric_limits<Index>::max();
constinit std::atomic<Index> heap_blocks_taken = 0;
constinit std::atomic<Index> heap_bytes_taken = 0;

// The aligned address lies strictly above the raw one, and the byte before it says by how much.

void* detail::wsalloc(Index bytes) {
  auto* raw = static_cast<unsigned char*>(platform::allocate(bytes + cache_line_bytes));
  if (raw == nullptr) return nullptr;
  heap_blocks_taken.fetch_add(1, std::memory_order_relaxed);
  heap_bytes_taken.fetch_add(bytes, std::memory_order_relaxed);
  auto offset = cache_line_bytes - reinterpret_cast<std::uintptr_t>(raw) % cache_line_bytes;
  raw[offset - 1] = static_cast<unsigned char>(offset);
  return raw + offset;
}

void detail::wsfree(void* block) {
  auto* aligned = static_cast<unsigned char*>(block);
  platform::release(aligned - aligned[-1]);
}

}  // namespace vorn
