// Prefetching for the thin kernels, which have too much to do between loads to keep memory busy unaided.
#pragma once

#include "blas/gemm/lines.h"

namespace vorn::blas::real_gemm {

/// `Count` columns of a matrix that are read side by side from top to bottom, and then give way to others.
template <Real T, int Count>
class Streams {
 public:
  /// The columns are `spacing` apart, and their successors begin `advance` columns on.
  Streams(Matrix<const T> matrix, Index spacing = 1, Index advance = Count)
      : stride_(spacing * matrix.ld()),
        ahead_(min(bytes_in_flight / Count / Index{sizeof(T)}, matrix.rows())),
        last_inside_(matrix.rows() - ahead_),
        ahead_in_successor_(ahead_ + advance * matrix.ld() - matrix.rows()),
        reach_(reach_of(double(matrix.rows()) * double(matrix.cols()) * double(sizeof(T)))) {}

  /// Whether the matrix is small enough to be at hand, where `prefetch` does nothing.
  bool at_hand() const { return reach_ == Reach::near; }

  /// To be called once for each cache line, with the top of the first column.
  VORN_INLINE void prefetch(const T* top, Index row) const {
    if (reach_ == Reach::near) return;
    const T* first = top + row + (row < last_inside_ ? ahead_ : ahead_in_successor_);
    if (reach_ == Reach::past) {
      unrolled<Count>([&](int i) VORN_INLINE_LAMBDA { __builtin_prefetch(first + i * stride_, 0, 0); });
    } else {
      unrolled<Count>([&](int i) VORN_INLINE_LAMBDA { __builtin_prefetch(first + i * stride_); });
    }
  }

 private:
  static constexpr Index bytes_in_flight = 8 << 10;
  /// A small matrix is taken to be at hand. One that the caches cannot keep is read faster past them.
  static constexpr Index most_bytes_near = 512 << 10, most_bytes_cached = 32 << 20;

  /// Where the matrix is read from: at hand, through the caches, or past them.
  enum class Reach { near, cached, past };
  /// The bytes are counted in floating point, which cannot wrap and is exact at the bounds; the loops then
  /// test the answer alone.
  static constexpr Reach reach_of(double bytes) {
    if (bytes <= double(most_bytes_near)) return Reach::near;
    return bytes > double(most_bytes_cached) ? Reach::past : Reach::cached;
  }

  Index stride_, ahead_, last_inside_, ahead_in_successor_;
  Reach reach_;
};

}  // namespace vorn::blas::real_gemm
