// Payne and Hanek's reduction of large angles.
#pragma once

#include "frame/scalar.h"

namespace vorn::rng {

/// An angle as quadrant·π/2 + high + low, modulo 2π, with |high + low| at most π/4.
struct ReducedAngle {
  double high, low;
  int quadrant;
};

/// For a finite angle of at least 2^18. In single precision `low` is 0.
template <Real T>
ReducedAngle vtrigreduce(T angle);

}  // namespace vorn::rng
