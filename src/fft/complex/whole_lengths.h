// The plans that have whole-transform codelets: each is a line of data, from which whole.cpp makes one.
#pragma once

#include <array>

#include "fft/complex/plan.h"

namespace vorn::fft {

/// A default plan whose factors are each one stage; zeros follow them.
struct WholeLine {
  Index n;
  Algorithm algorithm;
  std::array<Index, 6> radices;
  /// Whether the stages by columns keep each wide vector's columns in the order of `split` (lanes.h), so
  /// that the last one stores whole vectors after unpacking within their halves. It costs a transpose of
  /// its own after a lone first stage, and pays where measured.
  bool lane_order = false;
};

using enum Algorithm;

// Left out, since the stages one by one run as fast or faster where the caller's arrays start on a page:
// - single 512 and 1024, whose second stage has too few columns to fill a vector and twiddles that lie
//   apart for vectors of groups;
// - double 32 and 64, whose last stage of 8 or 16 points on vectors of four columns needs more registers
//   than there are;
// - double 192, 320, 512 and 1024, and the lengths of small factors that gain less than a twentieth (96,
//   160, 240, 384, 480, 640, 960).

inline constexpr WholeLine single_whole_lines[] = {
    {32, power_of_two, {4, 8}},
    {64, power_of_two, {8, 8}, true},
    {128, power_of_two, {2, 4, 4, 4}},
    {256, power_of_two, {2, 4, 4, 8}, true},
};

inline constexpr WholeLine double_whole_lines[] = {
    {48, mixed_radix, {4, 4, 3}},
    {80, mixed_radix, {4, 4, 5}, true},
    {128, by_rows, {8, 4, 4}},
    {256, mixed_radix, {4, 4, 4, 4}, true},
};

}  // namespace vorn::fft
