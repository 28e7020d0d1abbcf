#include "blas/gemm/cgemm/kernels.h"
#include "frame/isa.h"

namespace vorn::blas::cgemm {

void copy_changed(const Source& from, Change change, Matrix<Complex32> to) {
  with_unfused_isa([&]<class Isa>(Isa) { copy_kernel<Isa>(from, change, to); });
}

void scale_tile(Complex32 factor, const Source& from, Matrix<Complex32> to) {
  if (factor == Complex32(0)) return fill(to, 0);
  copy_changed(from, multiplied_by(factor), to);
}

Matrix<Complex32> prepare_a_tile(Index rows, Index depth, Complex32* tile) {
  Matrix<Complex32> columns{tile, depth, rows, tile_size()};
  if (depth % 2 == 1)
    for (Index i = 0; i < rows; ++i) columns(depth, i) = 0;
  return columns;
}

void pack_a(const Source& a, Change change, Complex32* tile) {
  copy_changed(a.transposed_if(true), change, prepare_a_tile(a.rows(), a.cols(), tile));
}

void pack_b(const Source& b, Complex32* to) {
  Index u = tile_size();
  with_unfused_isa([&]<class Isa>(Isa) {
    for (auto [steps, rest] : blocks(b.rows(), u))
      pack_b_kernel<Isa>(b(steps, {0, b.cols()}), Strip{to}.block(steps), 2 * u);
  });
}

void add_product(const TileProduct& p) {
  // A product that is short in more than one direction is never fused.
  Index u = tile_size(), short_extents = (p.size.m < u) + (p.size.n < u) + (p.size.k < u);
  auto run = [&]<class Isa>(Isa) { kernel<Isa>(p); };
  short_extents > 1 ? with_unfused_isa(run) : with_best_isa(run);
}

}  // namespace vorn::blas::cgemm
