// One view of a caller's square matrix, whichever way LAPACK stores it.
#pragma once

#include "frame/views.h"

namespace vorn::lapack {

enum class Layout { full, band, packed };

/// What the stored elements stand for. All but `general` store one triangle; a Hermitian matrix ignores the
/// imaginary parts of its diagonal, and a unit triangle its whole diagonal.
enum class Structure { general, symmetric, hermitian, triangular, unit_triangular };

constexpr Structure triangular(Diag diag) {
  return diag == Diag::unit ? Structure::unit_triangular : Structure::triangular;
}

/// In every layout the stored part of a column is contiguous, so an algorithm that walks `column(j)` over
/// `rows(j)` serves them all.
template <Scalar T>
struct Stored {
  Layout layout;
  Structure structure;
  Uplo uplo;  ///< of no account in a general matrix
  const T* data;
  Index n;
  Index below, above;  ///< stored diagonals on each side of the main one; they may exceed n - 1
  Index ld;            ///< of no account in the packed layout

  constexpr bool mirrored() const {
    return structure == Structure::symmetric || structure == Structure::hermitian;
  }
  constexpr Diag diag() const {
    return structure == Structure::unit_triangular ? Diag::unit : Diag::non_unit;
  }

  /// The off-diagonals of a stored triangle.
  constexpr Index bandwidth() const { return below + above; }

  /// Element i of the result is A(i, j), for i in `rows(j)`.
  constexpr const T* column(Index j) const {
    if (layout == Layout::full) return data + j * ld;
    if (layout == Layout::band) return data + (above + j * (ld - 1));
    return data + j * (uplo == Uplo::upper ? j + 1 : 2 * n - j - 1) / 2;
  }

  /// The stored rows of column j.
  constexpr Range rows(Index j) const { return {max(0, j - above), min(n, j + below + 1)}; }

  /// The same without the diagonal, in a stored triangle.
  constexpr Range off_diagonal_rows(Index j) const {
    return uplo == Uplo::upper ? Range{rows(j).first, j} : Range{j + 1, rows(j).end};
  }

  /// A(j, j) as the structure reads it.
  constexpr T diagonal(Index j) const {
    if (structure == Structure::unit_triangular) return T(1);
    return structure == Structure::hermitian ? T(real(column(j)[j])) : column(j)[j];
  }

  /// The array of the full layout.
  constexpr Matrix<const T> matrix() const { return {data, n, n, ld}; }
};

template <Scalar T>
constexpr Stored<T> general_full(const T* a, Index n, Index ld) {
  return {Layout::full, Structure::general, Uplo::upper, a, n, n, n, ld};
}

template <Scalar T>
constexpr Stored<T> general_band(const T* ab, Index n, Index kl, Index ku, Index ld) {
  return {Layout::band, Structure::general, Uplo::upper, ab, n, kl, ku, ld};
}

template <Scalar T>
constexpr Stored<T> band_triangle(Structure structure, Uplo uplo, const T* ab, Index n, Index kd, Index ld) {
  bool upper = uplo == Uplo::upper;
  return {Layout::band, structure, uplo, ab, n, upper ? 0 : kd, upper ? kd : 0, ld};
}

template <Scalar T>
constexpr Stored<T> full_triangle(Structure structure, Uplo uplo, const T* a, Index n, Index ld) {
  bool upper = uplo == Uplo::upper;
  return {Layout::full, structure, uplo, a, n, upper ? 0 : n, upper ? n : 0, ld};
}

template <Scalar T>
constexpr Stored<T> packed_triangle(Structure structure, Uplo uplo, const T* ap, Index n) {
  bool upper = uplo == Uplo::upper;
  return {Layout::packed, structure, uplo, ap, n, upper ? 0 : n, upper ? n : 0, 0};
}

/// About how many elements a sweep over the matrix reads.
template <Scalar T>
constexpr Index sweep_cost(const Stored<T>& a) {
  return a.n * min(a.n, a.bandwidth() + 1);
}

}  // namespace vorn::lapack
