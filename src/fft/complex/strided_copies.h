// Copies of a sequence whose elements lie apart to and from a contiguous line, which a contiguous transform
// then runs on. Include it where `vorn_kernels` compiles, or take the copies from `strided_copies`.
#pragma once

#include "frame/isa.h"
#include "frame/scalar.h"

namespace vorn::fft {

/// Copies of one sequence, bit for bit. The line is written and read by whole vectors: the transform's
/// loads of a line that was written by single elements would wait for the stores to reach the cache, and a
/// scatter that reads by single elements what the transform stored by vectors may too.
template <Scalar T>
struct StridedCopies {
  /// line[i] = x[i·inc] for i < n.
  void (*gather)(Index n, const T* x, Index inc, T* line);
  /// y[i·inc] = line[i] for i < n.
  void (*scatter)(Index n, const T* line, T* y, Index inc);
};

template <Scalar T, class Isa>
struct StridedCopiesOf {
  static const StridedCopies<T> copies;
};

/// The copies for this processor.
template <Scalar T>
const StridedCopies<T>& strided_copies() {
  return *with_unfused_isa([]<class Isa>(Isa) { return &StridedCopiesOf<T, Isa>::copies; });
}

}  // namespace vorn::fft
