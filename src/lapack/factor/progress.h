// What the threads of xGETRF report after each step.
#pragma once

#include <string_view>

#include "frame/scalar.h"

namespace vorn::lapack {

struct LuProgress {
  Index thread, threads;
  Index stage;                          ///< min(m, n) less the columns that were left when the step began
  Index percent;                        ///< of the operations that are done, rounded down
  std::string_view routine = "DGETRF";  ///< in every precision
};

/// Called by all threads at once. Its result is not used.
using LuProgressHook = Index (*)(const LuProgress&);

/// The hook of the public routines, which does nothing.
inline Index lu_progress_hook(const LuProgress&) { return 0; }

/// How far the factorisation of an m by n matrix has come when its first `done` columns are factored.
constexpr Index percent_factored(Index m, Index n, Index done) {
  auto operations_from = [=](Index j) {
    const double shorter = double(min(m, n) - j), longer = double(max(m, n) - j);
    return shorter * shorter * (3 * longer - shorter);
  };
  return Index((operations_from(0) - operations_from(done)) / operations_from(0) * 100);
}

}  // namespace vorn::lapack
