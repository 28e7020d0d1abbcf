/*
 * Updates one strip of C within a band: packs the strip's part of B once, then, for a few row
 * tiles at a time, loads C times beta into the worker's own tiles, adds the products over the
 * whole depth and stores the sums.
 */
#include "blas/gemm/cgemm/bands.h"

namespace vorn::blas::cgemm {

void multiply_strip(const Worker& worker, const Update& update, Range band, Range cols) {
  Index u = tile_size(), across = ceil_div(update.k(), u), band_tiles = ceil_div(band.size(), u);
  worker.kernels.pack_b(update.b({0, update.k()}, cols), worker.strip.data);
  // A few row tiles take each B block in turn, each into its own C tile: every element still sees the
  // blocks of the depth in their order.
  for (Index first = 0; first < band_tiles; first += worker.c_tiles) {
    Index count = min(worker.c_tiles, band_tiles - first);
    auto rows = [&](Index r) { return tile_range(band, first + r); };
    auto sums = [&](Index r) {
      return Matrix<Complex32>{worker.c_tile + r * u * u, rows(r).size(), cols.size(), u};
    };
    // Tiles lie row by row, as `for_each_band` places them: with `across` 3, `first` 2, r 1 and s
    // 2, this is tile 11.
    auto a_tile = [&](Index r, Index s) { return worker.a_tile((first + r) * across + s); };
    for (Index r = 0; r < count; ++r)
      worker.kernels.scale_tile(update.beta, {update.block(rows(r), cols), update.turned}, sums(r));
    for (Index s = 0; s < across; ++s) {
      Range steps = tile_range({0, update.k()}, s);
      for (Index r = 0; r < count; ++r) {
        // The A tile the loops reach next; after the band's last group it lies just past the
        // band's tiles.
        const Complex32* next = r + 1 < count    ? a_tile(r + 1, s)
                                : s + 1 < across ? a_tile(0, s + 1)
                                                 : a_tile(count, 0);
        worker.kernels.add_product({{rows(r).size(), cols.size(), steps.size()},
                                    a_tile(r, s),
                                    worker.strip.block(steps),
                                    sums(r).data(),
                                    next});
      }
    }
    // Beta went in with the load, so the factor here is 1.
    for (Index r = 0; r < count; ++r)
      worker.kernels.scale_tile(1, {sums(r), update.turned}, update.block(rows(r), cols));
  }
}

}  // namespace vorn::blas::cgemm
