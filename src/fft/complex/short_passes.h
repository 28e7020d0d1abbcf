// The plans of short lengths that no codelet design serves, run in one pass: every stage in one function,
// one or more numbers in each vector, with the data in registers between the stages.
#pragma once

#include <array>

#include "fft/complex/codelet.h"
#include "fft/complex/plan.h"

namespace vorn::fft {

/// A plan of a short length that runs in one pass: its length, algorithm and list of factors, as the default
/// plan of the precision has them. Its stages are those that the list makes.
struct ShortPassDesign {
  Index n;
  Algorithm algorithm;
  std::array<Index, 4> factors;
  /// One number in each vector, not as many as a register holds: where a stage's neighbouring butterflies
  /// lie in different groups, those in one vector take their twiddles and stores in pieces, which costs the
  /// shortest lengths more than it saves.
  bool narrow = false;
  /// Whether a plan scaled at its last stage runs a function of its own, which multiplies by no factor of 1
  /// and conjugates by signs, or else the one that multiplies by any factors. Single 20, 36, 40, 60 and 100
  /// ran their own in 1.5-2.0 of the time of that one; every other design in 0.78-1.0.
  bool scaled_apart = true;
};

using enum Algorithm;

// Every default plan up to 64 points whose factors are 2, 3, 4, 5 and 8, but those with a codelet (32, 48
// and 64), and 100, which has none: a call of 100 points so takes 0.89-0.94 of the time of its stages one by
// one. 120 in one pass ran 1.08-1.11 of their time in single precision and as fast in double. The
// butterflies, their inputs and the twiddles are those of the stages run one by one, in the same order, so
// the bits are theirs. One number in a vector runs single 6, 9 and 18 in 0.46-0.89 of the time of two, and
// double 20 in 0.81; four at 256 bits run single 20 to 60 points in 0.78-0.91 of the time of two, and as fast
// below. Elsewhere one number in a vector ran as fast or slower, up to twice the time.
inline constexpr ShortPassDesign single_short_passes[] = {
    {6, mixed_radix, {3, 2}, true},
    {9, mixed_radix, {3, 3}, true},
    {10, mixed_radix, {5, 2}},
    {12, mixed_radix, {3, 4}},
    {15, mixed_radix, {3, 5}},
    {18, mixed_radix, {3, 3, 2}, true},
    {20, mixed_radix, {4, 5}, false, false},
    {24, mixed_radix, {3, 8}},
    {25, mixed_radix, {5, 5}},
    {27, mixed_radix, {3, 3, 3}},
    {30, mixed_radix, {3, 5, 2}},
    {36, mixed_radix, {3, 4, 3}, false, false},
    {40, mixed_radix, {8, 5}, false, false},
    {45, mixed_radix, {3, 15}},
    {50, mixed_radix, {5, 5, 2}},
    {54, mixed_radix, {3, 3, 3, 2}},
    {60, mixed_radix, {4, 5, 3}, false, false},
    {100, mixed_radix, {4, 5, 5}, false, false},
};

inline constexpr ShortPassDesign double_short_passes[] = {
    {6, mixed_radix, {3, 2}, true},  {9, mixed_radix, {3, 3}},     {10, mixed_radix, {5, 2}, true},
    {12, mixed_radix, {4, 3}, true}, {15, mixed_radix, {5, 3}},    {18, mixed_radix, {3, 3, 2}, true},
    {20, mixed_radix, {4, 5}, true}, {24, mixed_radix, {3, 8}},    {25, mixed_radix, {5, 5}},
    {27, mixed_radix, {3, 3, 3}},    {30, mixed_radix, {5, 3, 2}}, {36, mixed_radix, {4, 3, 3}},
    {40, mixed_radix, {5, 8}},       {45, mixed_radix, {5, 3, 3}}, {50, mixed_radix, {5, 5, 2}},
    {54, mixed_radix, {3, 3, 3, 2}}, {60, mixed_radix, {4, 3, 5}}, {100, mixed_radix, {4, 5, 5}},
};

/// The one-pass function of a plan whose stages have these radices, butterflies and table offsets, or null.
template <Scalar T, class Isa>
FoundCodelet<T> find_short_pass(const CodeletShape& shape, ScaleFactors scales);

}  // namespace vorn::fft
