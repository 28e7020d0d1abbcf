/*
 * Measures how far elements grew during a factorisation: the least quotient, over the columns, of
 * the largest element of A by the largest of its factor. A small result tells of large growth, and
 * the result never exceeds 1. General and band matrices compute both maxima as they go. Stored
 * triangles first put them in the caller's workspace, and the indefinite ones also move the maxima
 * of A along with the pivoting, so that each meets the right column of the factor.
 */
#include "xblas/growth.h"

#include "lapack/storage.h"
#include "xblas/codes.h"

namespace vorn::xblas {
namespace {

using lapack::Stored;

// An empty range gives 0. A NaN fails the comparison and is passed over.
template <Scalar T>
RealOf<T> column_maximum(const Stored<T>& a, Index j, Range rows) {
  const T* column = a.column(j);
  RealOf<T> largest = 0;
  // A branch that is seldom taken keeps the iterations from waiting for each other.
  for (Index i = rows.first; i < rows.end; ++i)
    if (abs1(column[i]) > largest) [[unlikely]]
      largest = abs1(column[i]);
  return largest;
}

template <Scalar T>
RealOf<T> column_maximum(const Stored<T>& a, Index j) {
  return column_maximum(a, j, a.rows(j));
}

// Starts from 1, so an empty range gives 1. A column whose factor is all 0 is skipped rather than
// divided by. Maxima of 2 in A and 8 in the factor give 0.25.
template <Real R>
R least_quotient(Range cols, auto in_matrix, auto in_factor) {
  R least = 1;
  for (Index j = cols.first; j < cols.end; ++j)
    if (R divisor = in_factor(j); divisor != 0) least = std::min(least, in_matrix(j) / divisor);
  return least;
}

template <Scalar T>
RealOf<T> lu_growth(const Stored<T>& a, const Stored<T>& factors, Index ncols) {
  return least_quotient<RealOf<T>>(
      {0, ncols}, [&](Index j) { return column_maximum(a, j); },
      [&](Index j) {
        // Only U is measured, from the first stored row down to the diagonal. For column 2 of a
        // full matrix that is rows 0 to 2, and the multipliers of L below are left out.
        return column_maximum(factors, j, {a.rows(j).first, j + 1});
      });
}

template <Scalar T>
Stored<T> triangle(char uplo, const T* a, Index n, Index ld) {
  // A Hermitian triangle may be viewed as symmetric here, since only magnitudes are taken.
  return lapack::full_triangle(lapack::Structure::symmetric, upper_or_else_lower(uplo), a, n, ld);
}

/// The maxima of whole columns, of which a triangle holds one part as a row.
template <Scalar T>
void mirrored_maxima(const Stored<T>& a, RealOf<T>* maxima) {
  // The two loops cannot be merged: in a lower triangle, column 0 raises the maxima of later
  // columns, and assigning those afterwards would lose that.
  for (Index j = 0; j < a.n; ++j) maxima[j] = column_maximum(a, j);
  for (Index j = 0; j < a.n; ++j)
    for (Index i = a.rows(j).first; i < a.rows(j).end; ++i)
      maxima[i] = std::max(maxima[i], abs1(a.column(j)[i]));
}

}  // namespace

namespace entry {

template <Scalar T>
RealOf<T> la_gerpvgrw(Index n, Index ncols, const T* a, Index lda, const T* af, Index ldaf) {
  return lu_growth(lapack::general_full(a, n, lda), lapack::general_full(af, n, ldaf), ncols);
}

// Interchanges widen U to kl + ku superdiagonals, so with kl = 1 and ku = 2 the factor is viewed
// with 3.
template <Scalar T>
RealOf<T> la_gbrpvgrw(Index n, Index kl, Index ku, Index ncols, const T* ab, Index ldab, const T* afb,
                      Index ldafb) {
  return lu_growth(lapack::general_band(ab, n, kl, ku, ldab),
                   lapack::general_band(afb, n, kl, kl + ku, ldafb), ncols);
}

// Both triangles are taken with order `ncols`, so only the leading block counts. WORK holds
// 2·ncols maxima, those of the factor first.
template <Scalar T>
RealOf<T> la_porpvgrw(char uplo, Index ncols, const T* a, Index lda, const T* af, Index ldaf,
                      RealOf<T>* work) {
  for (Index j = 0; j < ncols; ++j) {
    work[j] = column_maximum(triangle(uplo, af, ncols, ldaf), j);
    work[ncols + j] = column_maximum(triangle(uplo, a, ncols, lda), j);
  }
  return least_quotient<RealOf<T>>(
      {0, ncols}, [&](Index j) { return work[ncols + j]; }, [&](Index j) { return work[j]; });
}

template <Scalar T>
RealOf<T> la_syrpvgrw(char uplo, Index n, Index info, const T* a, Index lda, const T* af, Index ldaf,
                      const Index* ipiv, RealOf<T>* work) {
  if (n < 1) return 1;
  RealOf<T>*in_factor = work, *in_matrix = work + n;
  std::fill_n(in_factor, n, 0);
  mirrored_maxima(triangle(uplo, a, n, lda), in_matrix);

  // An upper triangle is factored from its last column backwards.
  const Stored<T> factor = triangle(uplo, af, n, ldaf);
  const bool upper = factor.uplo == Uplo::upper;
  const Index step = upper ? -1 : 1, first = upper ? n - 1 : 0;
  // `last` is where the factorisation stopped, or else the far end. With n = 5 and INFO = 3, an
  // upper triangle counts columns 4 down to 2, and a lower one 0 up to 2.
  const Index last = info > 0 && info <= n ? info - 1 : n - 1 - first;
  const Range counted{min(first, last), max(first, last) + 1};
  auto inside = [&](Index k) { return std::clamp<Index>(k, 0, n - 1); };  // whatever IPIV holds
  // IPIV counts from 1 and is negative for a 2×2 block, so -3 means column 2.
  auto partner = [&](Index k) { return inside(std::abs(ipiv[k]) - 1); };
  auto block_size = [&](Index k) { return ipiv[k] > 0 ? 1 : 2; };

  // Follows the factorisation in its own order. In a 2×2 block the interchange concerns the second
  // column reached, so that is the one swapped, and both columns of the factor are measured.
  for (Index k = first; counted.contains(k); k += step * block_size(k)) {
    const Index block_end = inside(k + step * (block_size(k) - 1));
    std::swap(in_matrix[block_end], in_matrix[partner(k)]);
    in_factor[k] = column_maximum(factor, k);
    if (block_end != k) in_factor[block_end] = column_maximum(factor, block_end);
  }
  // The way back undoes the interchanges, unless the last column that counts opens a 2×2 block.
  for (Index k = last; counted.contains(k); k -= step * block_size(k))
    std::swap(in_matrix[k], in_matrix[partner(k)]);

  return least_quotient<RealOf<T>>(
      counted, [&](Index j) { return in_matrix[j]; }, [&](Index j) { return in_factor[j]; });
}

VORN_INSTANTIATE(la_gerpvgrw);
VORN_INSTANTIATE(la_gbrpvgrw);
VORN_INSTANTIATE(la_porpvgrw);
VORN_INSTANTIATE(la_syrpvgrw);

}  // namespace entry
}  // namespace vorn::xblas
