// op(A) as a product reads it: row by row, whatever the storage.
#pragma once

#include "lapack/storage.h"

namespace vorn::xblas {

using lapack::Structure;

/// A rectangular band whose element (i, j) lies at `origin[i * down + j * across]`. A full matrix is a band
/// as wide as itself. In a mirrored matrix the strides hold for j >= i, and the rest is the `reflection()`.
template <Scalar T>
struct RowView {
  const T* origin;
  Index down, across;
  Index rows, cols;
  Index below, above;
  Structure structure = Structure::general;
  bool conjugate = false;

  constexpr bool mirrored() const { return structure != Structure::general; }

  constexpr const T& stored(Index i, Index j) const { return origin[i * down + j * across]; }

  /// The columns in which row i has elements.
  constexpr Range cols_of(Index i) const { return {max(0, i - below), min(cols, i + above + 1)}; }

  constexpr RowView under(Op op) const {
    if (op == Op::none) return *this;
    return {origin, across, down, cols, rows, above, below, structure, conjugate != (op == Op::adjoint)};
  }

  constexpr RowView reflection() const {
    return under(structure == Structure::hermitian ? Op::adjoint : Op::transpose);
  }

  /// For j in `cols_of(i)`.
  constexpr T operator()(Index i, Index j) const {
    const bool hermitian = structure == Structure::hermitian;
    if (hermitian && i == j) return real(stored(i, i));
    if (mirrored() && j < i) return conj_if(conjugate != hermitian, stored(j, i));
    return conj_if(conjugate, stored(i, j));
  }
};

template <Scalar T>
constexpr RowView<T> full_rows(const T* a, Index m, Index n, Index ld) {
  return {a, 1, ld, m, n, m, n};
}

template <Scalar T>
constexpr RowView<T> band_rows(const T* ab, Index m, Index n, Index kl, Index ku, Index ld) {
  return {ab + ku, 1, ld - 1, m, n, kl, ku};
}

template <Scalar T>
constexpr RowView<T> mirrored_rows(Structure structure, Uplo uplo, const T* a, Index n, Index ld) {
  RowView<T> upper{a, 1, ld, n, n, n, n, structure};
  return uplo == Uplo::lower ? upper.reflection() : upper;
}

/// Of the auxiliary routines, only the complex ones refuse a band that is wider than its matrix.
template <Scalar T>
constexpr bool illegal_bandwidth(Index width, Index order) {
  return width < 0 || (is_complex<T> && order > 0 && width >= order);
}

/// How many rows to give `for_each_stored` at once: it then uses whole cache lines in either orientation.
inline constexpr Index rows_per_visit = 64;

/// Calls `visit(i, j, element)` for all elements of these rows, each row's from left to right. The elements
/// come as they are stored: none is conjugated, and a Hermitian diagonal keeps its imaginary parts.
template <Scalar T, class Visit>
void for_each_stored(const RowView<T>& a, Range rows, Visit visit) {
  auto visit_band = [&](const RowView<T>& view, Index below, Index above) {
    for (Index j = max(0, rows.first - below); j < min(a.cols, rows.end + above); ++j) {
      const Index end = min(rows.end, j + below + 1);
      for (Index i = max(rows.first, j - above); i < end; ++i) visit(i, j, view.stored(i, j));
    }
  };
  if (!a.mirrored()) return visit_band(a, a.below, a.above);
  visit_band(a.reflection(), a.below, -1);
  visit_band(a, 0, a.above);
}

}  // namespace vorn::xblas
