// The grammar of a row, which ../README.md describes.
#pragma once

#include <string_view>
#include <vector>

#include "routine.h"

namespace vorn::generator {

/// One routine for each precision of the row. Throws std::runtime_error if it is malformed.
std::vector<Routine> parse_row(std::string_view row);

}  // namespace vorn::generator
