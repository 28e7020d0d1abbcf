// Work that is not divided in advance.
#pragma once

#include <atomic>

#include "frame/scalar.h"

namespace vorn {

/// Hands out a list of tasks, which every thread of a team walks in the same order, to whichever is free.
class Claims {
 public:
  explicit Claims(std::atomic<Index>& next) : next_(next) {}

  /// Whether the next task of the walk falls to this thread.
  bool take() {
    if (claimed_ < passed_) claimed_ = next_++;
    return claimed_ == passed_++;
  }

 private:
  std::atomic<Index>& next_;
  Index claimed_ = -1;
  Index passed_ = 0;
};

}  // namespace vorn
