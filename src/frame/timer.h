// The clock of DSECND, SECOND and the plan search.
#pragma once

#include "frame/platform/platform.h"

namespace vorn {

/// Seconds since the first call in this process.
inline double wallclock() {
  static const std::int64_t base = platform::nanoseconds();
  return static_cast<double>(platform::nanoseconds() - base) / 1e9;
}

}  // namespace vorn
