// What stands behind the functions of tiles.h, for each instruction set.
#pragma once

#include "blas/gemm/cgemm/tiles.h"
#include "blas/gemm/product.h"

namespace vorn::blas::cgemm {

/// C += A·B
///
/// Rows in groups of four take the *vector path*, which keeps eight sums for an element: of re·re, im·im,
/// re·im and im·re, each over the even and over the odd steps. The other rows, and all rows when the depth is
/// at most four, take the *scalar path*, which does not part even from odd. On either path the first products
/// are rounded and C is added to the first re·re and re·im; later products are fused if `Isa` is.
template <class Isa>
void kernel(const TileProduct& p);

template <class Isa>
void copy_kernel(const Source& from, Change change, Matrix<Complex32> to);

/// Writes one B block, whose columns are `stride` elements apart.
template <class Isa>
void pack_b_kernel(const Source& b, Complex32* block, Index stride);

/// Whether `in_place_kernel` takes a product of m by n by k: one of a depth below u, or of a few tiles of the
/// depth whose rows of A fit in its room, and some of whose tiles of C are short; deeper than two tiles, only
/// a C of fewer rows or columns than a tile. A product of whole tiles of C runs faster through them, and so
/// does a deeper product of a wider C, whose rows of A and columns of B the first-level cache then holds ill.
inline bool in_place_takes(Index m, Index n, Index k) {
  const Index u = tile_size();
  return k < u || (round_up(k, 2) * u <= largest_tile_size * largest_tile_size &&
                   (m % u != 0 || n % u != 0) && (k <= 2 * u || min(m, n) < u));
}

/// The whole of a product that `in_place_takes`, with C read and written where it lies, and every element of
/// C as the tiles of the strips of `shares` shares would give it.
template <class Isa>
void in_place_kernel(const Product<Complex32>& p, Index shares);

}  // namespace vorn::blas::cgemm
