// The complex transform of one sequence: a subject, and the yardstick of the real transforms.
#pragma once

#include "f77/complex_fft.h"
#include "harness.h"

namespace vorn::bench {

/// What `count` complex transforms of n points are counted as.
inline Work fft_operations(Index n, Index count = 1) { return operations(5 * count * n * std::log2(n)); }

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
