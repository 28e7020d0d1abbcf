// The triangles of at most four rows on the diagonal, with which the triangular kernels begin or end a panel.
#pragma once

#include <string_view>

#include "blas/level2/kernels.h"
#include "blas/level2/panel.h"

namespace vorn::blas {

/// For each row of a triangle, the columns of its terms in the order in which they are taken: "201" is
/// (t2 + t0) + t1. A smaller triangle skips the columns that it lacks.
using TermOrder = std::array<std::string_view, panel_width>;

/// Calls `body(column)` for the terms of one row of a triangle of n rows.
template <class Body>
VORN_INLINE void for_each_term(std::string_view row, Index n, Body body) {
#pragma GCC unroll panel_width
  for (char digit : row)
    if (digit - '0' < n) body(digit - '0');
}

/// Where a sum starts if its first term is to stand unchanged, even when that is -0.
template <Scalar T>
inline constexpr std::array<T, panel_width> empty_sums = {-T(0), -T(0), -T(0), -T(0)};

/// x = sums + block·x
template <Scalar T>
VORN_INLINE void multiply_block(Operand<T> block, Diag diag, const TermOrder& order, Vector<T> x,
                                std::array<T, panel_width> sums = empty_sums<T>) {
  unrolled<panel_width>([&](int i) VORN_INLINE_LAMBDA {
    if (i >= x.size()) return;
    for_each_term(order[i], x.size(), [&](int j) VORN_INLINE_LAMBDA {
      sums[i] += i == j && diag == Diag::unit ? x[j] : block(i, j) * x[j];
    });
  });
  unrolled<panel_width>([&](int i) VORN_INLINE_LAMBDA {
    if (i < x.size()) x[i] = sums[i];
  });
}

/// x = block⁻¹·x, where `shape` is the triangle of the block as it is applied.
template <Scalar T>
VORN_INLINE void solve_block(Operand<T> block, Uplo shape, Diag diag, const TermOrder& order, Vector<T> x) {
  unrolled<panel_width>([&](int step) VORN_INLINE_LAMBDA {
    int i = shape == Uplo::lower ? step : panel_width - 1 - step;
    if (i >= x.size()) return;
    T t = x[i];
    for_each_term(order[i], x.size(), [&](int j) VORN_INLINE_LAMBDA { t -= block(i, j) * x[j]; });
    x[i] = diag == Diag::unit ? t : divide(t, block(i, i));
  });
}

}  // namespace vorn::blas
