// Vectors for the tests of levels 1 and 2.
#pragma once

#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {

/// A vector as BLAS arguments describe it, `misalignment` bytes past a cache line, with NaN in its gaps.
template <Scalar T>
class StridedArray {
 public:
  /// Element i is the i-th value that `next()` returns.
  StridedArray(Index n, Index inc, auto next, Index misalignment = 0)
      : storage_(n == 0 ? 0 : 1 + (n - 1) * std::abs(inc), nan<T>, misalignment), n_(n), inc_(inc) {
    for (Index i = 0; i < n; ++i) (*this)[i] = next();
  }

  T* data() { return storage_.data(); }
  Index size() const { return n_; }
  Index inc() const { return inc_; }
  T& operator[](Index i) { return storage_[inc_ < 0 ? (i + 1 - n_) * inc_ : i * inc_]; }

  /// Everything, gaps included, for comparisons.
  Matrix<const T> memory() const { return {storage_.data(), storage_.size(), 1}; }

 private:
  Guarded<T> storage_;
  Index n_, inc_;
};

template <Scalar T>
StridedArray<T> random_vector(Index n, Index inc, Random& random, Index misalignment = 0) {
  return {n, inc, [&] { return random.uniform<T>(); }, misalignment};
}

template <Scalar T>
StridedArray<T> whole_vector(Index n, Index inc, Random& random, Index misalignment = 0) {
  return {n, inc, [&] { return random.whole<T>(); }, misalignment};
}

/// Runs `body` for each kind of kernel, and for a processor without SSE3, which gets the plain loops.
inline void on_kernels_and_plain_loops(const std::function<void()>& body) {
  on_each_processor({1, 3}, body);
  Processor oldest = processor();
  oldest.sse_level = 2;
  oldest.avx = oldest.fma = 0;
  ScopedProcessor scope(oldest);
  SCOPED_TRACE("without SSE3");
  body();
}

}  // namespace vorn::test
