// State that belongs to one process: a child of a fork finds it zeroed, not as its parent left it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "frame/platform/platform.h"

namespace vorn {

/// A `T` of atomic words that a new process finds all zero: a child of a fork as much as the process that
/// loads the library. It lives in memory that every child sees as zeros. Where the system cannot give such
/// memory, it lives beside the mark of the process that wrote it, and a process that finds another's mark
/// there clears it before it reads it. Make it as the library loads.
template <class T>
class PerProcess {
 public:
  PerProcess() : wiped_(static_cast<T*>(platform::zeroed_in_children(sizeof(T)))) {
    if (wiped_ != nullptr) {
      std::construct_at(wiped_);
    } else {
      owner_.store(platform::process_mark(), std::memory_order_release);
    }
  }
  PerProcess(const PerProcess&) = delete;
  PerProcess& operator=(const PerProcess&) = delete;

  T& here() { return wiped_ != nullptr ? *wiped_ : kept_for_this_process(); }

 private:
  /// Set beside a process's mark while one of its threads clears the state.
  static constexpr std::uint64_t clearing = std::uint64_t{1} << 63;

  T& kept_for_this_process() {
    const std::uint64_t self = platform::process_mark();
    for (;;) {
      std::uint64_t owner = owner_.load(std::memory_order_acquire);
      if (owner == self) return kept_;
      // Another thread of this process clears it. Another process's mark with `clearing` was left by a
      // thread that cleared it there as it forked, and did not come along.
      if (owner == (self | clearing)) {
        owner_.wait(owner, std::memory_order_acquire);
      } else if (owner_.compare_exchange_strong(owner, self | clearing, std::memory_order_acquire)) {
        std::construct_at(&kept_);
        owner_.store(self, std::memory_order_release);
        owner_.notify_all();
        return kept_;
      }
    }
  }

  T* wiped_;
  T kept_{};
  std::atomic<std::uint64_t> owner_ = 0;
};

}  // namespace vorn
