// Row interchanges, and the record of zero pivots.
#pragma once

#include <utility>

#include "frame/views.h"

namespace vorn::lapack {

/// Of two INFO values in the order of their columns, the one to report.
constexpr Index first_failure(Index earlier, Index later) { return earlier != 0 ? earlier : later; }

/// How many interchanges one pass over the columns makes: one, two or all. The result is the same.
enum class SwapMode : Index { by_rows = 1, by_pairs = 2, by_columns = std::numeric_limits<Index>::max() };

namespace detail {

/// A few columns at a time stay in the cache, and their exchanges do not wait for each other.
template <bool Backward, class T>
void interchange(Matrix<T> a, const Index* ipiv, Range steps, SwapMode mode, Index top) {
  constexpr Index columns_at_once = 4;
  for (Block pass : Blocks<Backward>{steps, static_cast<Index>(mode)})
    for (Block cols : blocks(a.cols(), columns_at_once))
      for (Index count = 0; count < pass.head.size(); ++count) {
        const Index i = Backward ? pass.head.end - 1 - count : pass.head.first + count, pivot = ipiv[i] - 1;
        if (pivot == i) continue;
        for (Index j = cols.head.first; j < cols.head.end; ++j) std::swap(a(i - top, j), a(pivot - top, j));
      }
}

}  // namespace detail

/// Exchanges rows i and ipiv[i] - 1 for each i of `steps` in turn. The first row of `a` is row `top`.
template <class T>
void laswpf(Matrix<T> a, const Index* ipiv, Range steps, SwapMode mode = SwapMode::by_columns,
            Index top = 0) {
  detail::interchange<false>(a, ipiv, steps, mode, top);
}

/// Undoes `laswpf`.
template <class T>
void laswpb(Matrix<T> a, const Index* ipiv, Range steps, SwapMode mode = SwapMode::by_columns) {
  detail::interchange<true>(a, ipiv, steps, mode, 0);
}

}  // namespace vorn::lapack
