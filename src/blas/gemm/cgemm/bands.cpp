#include "blas/gemm/cgemm/bands.h"

namespace vorn::blas::cgemm {

void multiply_strip(const Worker& worker, const Update& update, Range band, Range cols) {
  Index u = tile_size(), tile = 0;
  pack_b(update.b({0, update.k()}, cols), worker.strip.data);
  for (auto [rows, later_rows] : blocks(band, u)) {
    Matrix<Complex32> c = update.block(rows, cols), sums{worker.c_tile, rows.size(), cols.size(), u};
    scale_tile(update.beta, {c, update.turned}, sums);
    for (auto [steps, later_steps] : blocks(update.k(), u)) {
      Extent size{rows.size(), cols.size(), steps.size()};
      add_product(
          {size, worker.a_tile(tile), worker.strip.block(steps), sums.data(), worker.a_tile(tile + 1)});
      ++tile;
    }
    scale_tile(1, {sums, update.turned}, c);
  }
}

}  // namespace vorn::blas::cgemm
