// The OpenMP runtime's variables, read as the runtime reads them, for the threads that the library starts
// itself.
#pragma once

#include <cstddef>
#include <string_view>

#include "frame/views.h"

namespace vorn {

/// Whether threads that wait sleep under this value of OMP_WAIT_POLICY: "passive" in any case, with nothing
/// but blanks around it. The runtime ignores any other value but "active".
bool passive_wait_policy(std::string_view value);

/// The stack that the runtime gives its threads, from OMP_STACKSIZE or else GOMP_STACKSIZE: a number of
/// kilobytes, or of the unit that follows it (B, K, M or G). 0, the system's default, if neither is valid.
std::size_t runtime_stack_bytes();

/// The thread count inside a region at nesting `level` (1 inside a region opened outside any), from the list
/// that OMP_NUM_THREADS may give; `inherited`, the count of the thread that opens it, past its end. It is
/// what the runtime's own threads would answer, 0 or negative for a count above 2^31.
Index threads_at_level(Index level, Index inherited);

}  // namespace vorn
