// The complex transform of one sequence: a subject, and the yardstick of the real transforms.
#pragma once

#include "f77/complex_fft.h"
#include "harness.h"

namespace vorn::bench {

/// What `count` complex transforms of n points are counted as.
inline Work fft_operations(Index n, Index count = 1) { return operations(5 * count * n * std::log2(n)); }

/// How transforms that programs call in turn should fare against the repeated calls of their plans and
/// against FFTW's plans used alike, on one core. Each pattern is timed whole; "forward,backward" names a
/// pattern, and "forward+backward" the repeated calls that it is held against, each timed alone and added up.
struct InTurnTargets {
  Index lengths[7], many_lengths[4], plane_lengths[5];
  Index convolution_lengths[14], comms_lengths[4], comms[3], counts[4], strided_lengths[3];
  Index alternating[3][2];  ///< pairs of lengths on two COMMs in turn
  double comms_of_eight;    ///< 9 and 16 COMMs in turn against 8
  Index many;               ///< sequences at once in the multiple forms
  double of_repeated;       ///< any pattern against the repeated calls of its plans
  double of_fftw;           ///< any one-dimensional pattern against FFTW's
  double mean_of_fftw;      ///< the geometric mean of those, which add up in `group`
  double many_of_single;    ///< the sequences at once against as many repeated calls of one
  double plane_of_fftw;     ///< an array against FFTW's
  const char* group;
};

inline constexpr InTurnTargets in_turn{
    .lengths = {16, 32, 64, 128, 256, 1024, 4096},
    .many_lengths = {16, 64, 256, 1024},
    .plane_lengths = {8, 16, 32, 64, 256},
    .convolution_lengths = {16, 64, 256, 1024, 4096, 12, 24, 48, 96, 100, 120, 240, 360, 1000},
    .comms_lengths = {16, 64, 256, 1024},
    .comms = {8, 9, 16},
    .counts = {1, 4, 16, 100},
    .strided_lengths = {64, 256, 1024},
    .alternating = {{64, 100}, {256, 1000}, {1000, 1024}},
    .comms_of_eight = 1 / 1.25,
    .many = 4,
    .of_repeated = 1 / 1.1,
    .of_fftw = 0.75,
    .mean_of_fftw = 1,
    .many_of_single = 1 / 1.2,
    .plane_of_fftw = 0.8,
    .group = "fft1d/in-turn/of-fftw"};

/// Planned forward transforms in place. They are unitary, so that the data keeps its size from run to run.
template <Scalar T>
Subject complex_sequence(Index n) {
  return {named<T>("fft1d/" + std::to_string(n)), 1, [n] {
            Array<T> x = random_array<T>(n), comm = zeros<T>(5 * n + 100);
            auto call = [=](Index mode) {
              Index info;
              f77::fft1d(mode, n, x.get(), comm.get(), info);
            };
            call(0);
            return Job{fft_operations(n), [=] { call(-1); }};
          }};
}

}  // namespace vorn::bench
