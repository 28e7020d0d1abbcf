// Calls on a thread with a small stack, such as thread pools and some C libraries give their threads.
#pragma once

#include <functional>

#include "frame/scalar.h"

namespace vorn::test {

/// How much of its thread's stack a call took.
struct StackUse {
  bool overran = false;  ///< it reached the guard below the stack, and was abandoned there
  Index start = 0;       ///< bytes taken before the call: thread-local storage and the thread's own start
  Index deepest = 0;     ///< bytes taken at the deepest point, the start included
};

/// Runs `call` on a new thread whose stack, thread-local storage included, is `bytes` long, above a guard
/// that no frame can jump. A call that overruns is abandoned where it stood, and whatever it held stays held.
StackUse on_small_stack(Index bytes, const std::function<void()>& call);

}  // namespace vorn::test
