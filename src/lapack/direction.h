// The order of a sequence of reflectors or rotations.
#pragma once

namespace vorn::lapack {

/// As in frame/options.h, each value is LAPACK's letter for it.
enum class Direction : char { forward = 'F', backward = 'B' };

}  // namespace vorn::lapack
