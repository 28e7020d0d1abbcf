// The settings in which a parallel routine has to give its result.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include "support/settings.h"

namespace vorn::test {

/// Runs `body` on 1, 3 and 8 threads, and on one thread of a caller's region.
inline void on_every_team(const std::function<void()>& body) {
  on_threads({1, 3, 8}, body);
  ScopedThreads threads(3);
  SCOPED_TRACE("inside a region");
#pragma omp parallel
#pragma omp master
  body();
}

/// The same, and with the allocator failing.
inline void in_every_setting(const std::function<void()>& body) {
  on_every_team(body);
  ScopedThreads threads(3);
  SCOPED_TRACE("without memory");
  ScopedMemoryLimit no_memory;
  body();
}

/// Runs `body` on every team, on 128-bit kernels, and with memory for small batches of order n only.
inline void with_every_batch(Index n, const std::function<void()>& body) {
  on_every_team(body);
  ScopedThreads threads(3);
  {
    SCOPED_TRACE("narrow vectors");
    ScopedProcessor narrow(processors({3}).front());
    body();
  }
  SCOPED_TRACE("little memory");
  ScopedMemoryLimit limit(300 * n);
  body();
}

}  // namespace vorn::test
