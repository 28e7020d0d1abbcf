// The user's request that the matrix multiplies take less memory.
#pragma once

#include "frame/platform/platform.h"

namespace vorn::blas {

/// Whether VORN_REDUCE_MEM is set, to anything that does not begin with a blank. It is read anew each time.
inline bool reduce_memory() {
  static constexpr platform::WatchedVariable variable{"VORN_REDUCE_MEM"};
  std::string_view value = variable.value();
  return !value.empty() && value.front() != ' ';
}

}  // namespace vorn::blas
