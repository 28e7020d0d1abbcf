// What every family of transforms is asked to do.
#pragma once

#include "frame/scalar.h"

namespace vorn::fft {

enum class Direction { forward, backward };

/// The values of MODE. Besides these two, ±1 transforms with the plan in COMM, and ±2 plans first.
inline constexpr Index plan_by_default = 0;
inline constexpr Index plan_by_timing = 100;
constexpr bool only_plans(Index mode) { return mode == plan_by_default || mode == plan_by_timing; }
constexpr bool reads_plan(Index mode) { return mode == -1 || mode == 1; }
/// Of a MODE that transforms: forward where it is negative.
constexpr Direction direction_of(Index mode) { return mode < 0 ? Direction::forward : Direction::backward; }

}  // namespace vorn::fft
