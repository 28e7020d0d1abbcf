#include "frame/processor.h"

#include <cstring>
#include <mutex>

#include "frame/identify.h"

namespace vorn {

constinit Processor detail::processor_table;
constinit std::atomic<bool> detail::processor_table_filled = false;
constinit std::atomic<unsigned> detail::processor_table_changes = 0;

namespace {

std::mutex filling;

/// A child of fork() finds the table filled, so that it never takes the lock: a thread that forks while
/// another fills the table would leave the child that lock held by a thread that did not come along.
[[maybe_unused]] const bool filled_before_each_fork = platform::run_before_each_fork([] { processor(); });

}  // namespace

void detail::cpuinfo_init() {
  std::lock_guard lock(filling);
  if (processor_table_filled) return;
  processor_table =
      identify({platform::cpuid_call, platform::saved_register_state}, platform::environment("VORN_FMA"));
  processor_table_changes.fetch_add(1, std::memory_order_relaxed);
  processor_table_filled.store(true, std::memory_order_release);
}

void cpuinfo_query(Index* table, Index n, bool set) {
  std::size_t bytes = std::clamp<Index>(n, 0, sizeof(Processor) / sizeof(Index)) * sizeof(Index);
  if (set) {
    std::memcpy(static_cast<void*>(&detail::processor_table), table, bytes);
    detail::processor_table_changes.fetch_add(1, std::memory_order_relaxed);
    detail::processor_table_filled = detail::processor_table.family != -1;
  } else {
    std::memcpy(table, &processor(), bytes);
  }
}

}  // namespace vorn
