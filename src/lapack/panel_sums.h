// Rows of a matrix-vector product in vector lanes, with the order of additions of the library's kernel.
// Include it only where `vorn_kernels` compiles.
#pragma once

#include <array>

#include "frame/elements.h"

namespace vorn::lapack {

/// s[g] += the terms `product(g, k)` of columns k = 0, ..., n - 1, as the matrix-vector kernel adds a real
/// double row: the columns go in panels of eight, four, two and one, and in a panel of four or eight each
/// four columns add their even members before the sum so far and their odd ones after it.
template <class V, std::size_t Groups, class Product>
VORN_INLINE void add_in_panels(std::array<V, Groups>& s, Index n, Product product) {
  Index j = 0;
  for (; j + 4 <= n; j += 4)
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
      s[g] = (((product(g, j) + product(g, j + 2)) + s[g]) + product(g, j + 1)) + product(g, j + 3);
    });
  for (; j < n; ++j) unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] += product(g, j); });
}

}  // namespace vorn::lapack
