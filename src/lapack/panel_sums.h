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

/// The sum of a[i]·x[i] as the transposed matrix-vector kernel adds a real double column in a panel of its
/// own: eight sums of every eighth row from +0, added by halves, then the rows left over; below eight rows,
/// one row after another from +0.
template <class Isa>
VORN_INLINE double single_column_sum(Index m, const double* a, const double* x) {
  using Pair = Vec<double, Isa, 2>;
  double sum = 0;
  Index i = 0;
  if (m >= 8) {
    std::array<Pair, 4> p{Pair::zero(), Pair::zero(), Pair::zero(), Pair::zero()};
    for (; i + 8 <= m; i += 8)
      unrolled<4>([&](int k)
                      VORN_INLINE_LAMBDA { p[k] += Pair::load(a + i + 2 * k) * Pair::load(x + i + 2 * k); });
    const Pair q = (p[0] + p[1]) + (p[2] + p[3]);
    sum = q[0] + q[1];
  }
  for (; i < m; ++i) sum += a[i] * x[i];
  return sum;
}

}  // namespace vorn::lapack
