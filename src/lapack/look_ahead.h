// How a factorisation with look-ahead shares a step: the first thread updates the columns of the next panel
// and factors it, while the others update the rest.
#pragma once

#include "frame/threads.h"

namespace vorn::lapack {

struct LookAhead {
  Range columns;    ///< to be updated; the next panel comes first
  Index parts;      ///< the threads that take some
  Index nb;         ///< the width of the next panel
  Index allowance;  ///< the columns of update that factoring it is worth

  /// The columns of the first thread: an even share less the allowance, but at least the panel.
  constexpr Index lead() const {
    return min(max(ceil_div(columns.size() + allowance, parts) - allowance, nb), columns.size());
  }

  constexpr Range share(Index rank) const {
    Index cut = columns.first + lead();
    if (rank == 0) return {columns.first, cut};
    return rank < parts ? thread_partition(parts - 1, rank - 1, {cut, columns.end}) : Range{};
  }
};

}  // namespace vorn::lapack
