// Which algorithms are worth timing for a list of factors.
#pragma once

#include "fft/complex/plan.h"

namespace vorn::fft {

/// `factors` multiply to n. `algorithm` may be any number.
template <Scalar T>
bool admits(Algorithm algorithm, Index n, const Factors& factors);

}  // namespace vorn::fft
