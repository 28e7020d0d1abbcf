// The product that CGEMM, CSYMM and CHEMM share. They differ only in where the tiles of A come from.
#pragma once

#include "blas/gemm/cgemm/region.h"

namespace vorn::blas::cgemm {

/// C = A·B + beta·C, but for A.
struct Update {
  Source b;
  Complex32 beta;
  Matrix<Complex32> c;
  bool turned = false;  ///< `c` holds the transpose of C

  Index m() const { return turned ? c.cols() : c.rows(); }
  Index n() const { return b.cols(); }
  Index k() const { return b.rows(); }
  Matrix<Complex32> block(Range rows, Range cols) const { return turned ? c(cols, rows) : c(rows, cols); }
};

/// Updates the rows `band` of the columns `cols`, at most one strip, from the band's packed tiles.
void multiply_strip(const Worker& worker, const Update& update, Range band, Range cols);

/// Cuts `rows` into bands of `height` and, for each, has the team make the band's A tiles over `steps`, and
/// then calls `body(band)`. `pack(rows, steps, tile)` makes a tile; the tiles are shared out by rows or else
/// by columns. Before each band but the first the team waits until the last one's tiles are no longer read.
void for_each_band(const Worker& worker, Range rows, Index height, Range steps, bool by_rows,
                   const auto& pack, const auto& body) {
  Index u = tile_size(), across = ceil_div(steps.size(), u);
  for (auto [band, rest] : blocks(rows, height)) {
    if (band.first > rows.first) worker.team.barrier();
    Index down = ceil_div(band.size(), u);
    auto [first, end] = worker.team.share(down * across);
    for (Index n = first; n < end; ++n) {
      Index row = by_rows ? n / across : n % down, col = by_rows ? n % across : n / down;
      pack(tile_range(band, row), tile_range(steps, col), worker.a_tile(row * across + col));
    }
    worker.team.barrier();
    body(band);
  }
}

/// One thread's part in the update of the columns `window` of each share, by bands of `height` rows.
/// `pack(rows, steps, tile)` makes a tile of A, and the tiles are shared out by rows or else by columns.
void multiply_in_bands(const Worker& worker, const Update& update, Index height, Range window, bool by_rows,
                       const auto& pack) {
  for_each_band(worker, {0, update.m()}, height, {0, update.k()}, by_rows, pack, [&](Range band) {
    worker.for_each_strip(update.n(), window,
                          [&](Range cols) { multiply_strip(worker, update, band, cols); });
  });
}

}  // namespace vorn::blas::cgemm
