// How the threads of a matrix multiply divide C among them.
#pragma once

#include "blas/gemm/tuning.h"
#include "frame/threads.h"

namespace vorn::blas {

/// One thread's block of C. It may be empty, but not that of thread 0.
struct GridBlock {
  Range rows, cols;
};

/// Threads laid out as `rows` by `cols` blocks of C. The depth is never divided.
struct ThreadGrid {
  Index rows = 1;
  Index cols = 1;
  bool tall = true;  ///< threads are numbered along the block rows; otherwise down the block columns

  constexpr GridBlock block(Index rank, Index m, Index n) const {
    Index row = tall ? rank / cols : rank % rows;
    Index col = tall ? rank % cols : rank / rows;
    return {thread_partition(rows, row, {0, m}), thread_partition(cols, col, {0, n})};
  }
};

/// What the search does once its factors have met. Going on takes the square of a prime back to its first
/// grid.
enum class AtSquare { stop, go_on };

constexpr bool is_prime(Index n) {
  for (Index divisor = 2; divisor * divisor <= n; ++divisor)
    if (n % divisor == 0) return false;
  return true;
}

/// The grid for an m by n matrix. The search starts with all threads sharing the rows. Each further pass
/// takes the next pair of factors or, when C is wide and its blocks are short, turns the grid on its side.
constexpr ThreadGrid thread_grid(Index threads, Index m, Index n, AmpleBlock ample,
                                 AtSquare at_square = AtSquare::stop) {
  const auto [passes, tall_block, short_block, wide_for_a_prime, wide] = grid_search;

  double aspect = double(m) / double(n);
  if (is_prime(threads)) {
    bool tall = m / threads >= tall_block || aspect > wide_for_a_prime;
    return tall ? ThreadGrid{threads, 1, true} : ThreadGrid{1, threads, false};
  }

  ThreadGrid grid;
  bool tall = true;
  Index factor = 1;
  for (int pass = 0; pass < passes; ++pass) {
    if (at_square == AtSquare::stop && factor > threads / factor) break;
    while (threads % factor != 0) ++factor;
    Index few = min(factor, threads / factor), many = threads / few;
    grid = tall ? ThreadGrid{many, few, true} : ThreadGrid{few, many, false};

    Index block_rows = m / grid.rows, block_cols = n / grid.cols;
    if (block_rows >= max(tall_block, ample.rows) && block_cols >= ample.cols) break;
    if (block_rows >= short_block || aspect > wide) {
      ++factor;
    } else {
      tall = false;
    }
  }
  return grid;
}

}  // namespace vorn::blas
