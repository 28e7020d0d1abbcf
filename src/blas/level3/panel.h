// The copies that feed the diagonal kernels.
//
// A panel is an array of Lanes, with a column or a row of a matrix running down each lane. Lanes beyond the
// matrix repeat its last column or row: unlike zeros, they raise no exception that it would not.
#pragma once

#include <array>

#include "blas/level3/lanes.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// Copies the square whose row i starts at `from(i)`, transposed, to the rows that start at `to(i)`.
template <Simd V>
VORN_INLINE void transpose_square(const auto& from, const auto& to) {
  constexpr int n = V::lanes;
  std::array<V, n> rows;
  unrolled<n>([&](auto i) VORN_INLINE_LAMBDA { rows[i] = V::load(from(i)); });
  rows = transposed_squares(rows);
  unrolled<n>([&](auto i) VORN_INLINE_LAMBDA { rows[i].store(to(i)); });
}

enum class Transfer { into_panel, out_of_panel };

template <Transfer Way, class L, class T>
void copy_columns(Matrix<T> a, L* panel) {
  using V = typename L::Narrow;
  Index length = a.rows() * L::parts;
  for (Index lane = 0; lane < L::count; lane += V::lanes) {
    std::array<decltype(as_reals(a.data())), V::lanes> column;
    unrolled<V::lanes>([&](auto i) { column[i] = as_reals(&a(0, min(lane + i, a.cols() - 1))); });
    Index k = 0;
    auto in_matrix = [&](int i) VORN_INLINE_LAMBDA { return column[i] + k; };
    auto in_panel = [&](int i) VORN_INLINE_LAMBDA { return panel->reals() + (k + i) * L::count + lane; };
    for (; k + V::lanes <= length; k += V::lanes) {
      if constexpr (Way == Transfer::into_panel) {
        transpose_square<V>(in_matrix, in_panel);
      } else {
        transpose_square<V>(in_panel, in_matrix);
      }
    }
    for (; k < length; ++k)
      for (int i = 0; i < V::lanes; ++i) {
        if constexpr (Way == Transfer::into_panel) {
          in_panel(0)[i] = *in_matrix(i);
        } else {
          *in_matrix(i) = in_panel(0)[i];
        }
      }
  }
}

template <Transfer Way, class L, class T>
void copy_rows(Matrix<T> a, L* panel) {
  bool full = a.rows() == L::count;
  for (Index k = 0; k < a.cols(); ++k) {
    T* column = &a(0, k);
    if constexpr (Way == Transfer::into_panel) {
      if (full) panel[k] = L::load(column);
      for (Index i = 0; !full && i < L::count; ++i) panel[k].set(i, column[min(i, a.rows() - 1)]);
    } else {
      if (full) panel[k].store(column);
      for (Index i = 0; !full && i < a.rows(); ++i) column[i] = panel[k][i];
    }
  }
}

/// Copies between a panel and at most `L::count` columns, or else rows, of a matrix.
template <Transfer Way, class L, class T>
void copy_panel(bool of_columns, Matrix<T> a, L* panel) {
  of_columns ? copy_columns<Way>(a, panel) : copy_rows<Way>(a, panel);
}

}  // namespace vorn::blas::level3
