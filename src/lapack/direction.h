// The order of a sequence of reflectors, rotations or blocks, and a walk over blocks in either order.
#pragma once

#include "frame/views.h"

namespace vorn::lapack {

/// As in frame/options.h, each value is LAPACK's letter for it.
enum class Direction : char { forward = 'F', backward = 'B' };

/// Visits `range` in blocks of `width`. In either direction it is the highest block that may be narrower.
void for_each_block(Range range, Index width, Direction direction, auto visit) {
  Index count = ceil_div(range.size(), width);
  for (Index i = 0; i < count; ++i)
    visit(nth_block(range, width, direction == Direction::forward ? i : count - 1 - i));
}

}  // namespace vorn::lapack
