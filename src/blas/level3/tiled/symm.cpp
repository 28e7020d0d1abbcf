// CSYMM and CHEMM: alpha·A is written out in full as CGEMM's tiles. With A on the right, the product is
// formed transposed, so that A is always the kernels' left factor.
#include "blas/level3/symm.h"

#include "blas/gemm/cgemm/region.h"

namespace vorn::blas::level3 {
namespace {

using namespace cgemm;

/// The largest order that is expanded at once.
constexpr Index largest_expanded = 4096;

template <Symmetry S>
void expand_diagonal(const SymmetricProduct<Complex32, S>& p, Complex32* tile) {
  Matrix<Complex32> columns = prepare_a_tile(p.order(), p.order(), tile);
  bool left = p.side == Side::left;
  for (Index j = 0; j < p.order(); ++j) {
    auto [first, end] = in_triangle(p.uplo, j, {0, p.order()});
    for (Index i = first; i < end; ++i) {
      if (S == Symmetry::hermitian && i == j) {
        columns(j, j) = p.a(j, j).re * p.alpha;
      } else {
        (left ? columns(j, i) : columns(i, j)) = p.alpha * p.a(i, j);
        (left ? columns(i, j) : columns(j, i)) = p.alpha * mirrored<S>(p.a(i, j));
      }
    }
  }
}

/// Writes this thread's rows of tiles.
template <Symmetry S>
void expand(const Worker& worker, const SymmetricProduct<Complex32, S>& p) {
  Index u = tile_size();
  bool right = p.side == Side::right;
  Range own = worker.team.share({0, p.order()}, u);
  Index number = own.first / u * ceil_div(p.order(), u);
  for (auto [rows, later_rows] : blocks(own, u))
    for (auto [steps, later_steps] : blocks(p.order(), u)) {
      Complex32* tile = worker.a_tile(number++);
      if (rows == steps) {
        expand_diagonal(p.diagonal(rows), tile);
      } else {
        Operand<Complex32> block = right ? p.off_diagonal(steps, rows) : p.off_diagonal(rows, steps);
        pack_a(Source::of(block).transposed_if(right), multiplied_by(p.alpha), tile);
      }
    }
}

template <Symmetry S>
void multiply_strip(const Worker& worker, const SymmetricProduct<Complex32, S>& p) {
  Index u = tile_size(), depth_tiles = ceil_div(p.order(), u);
  bool right = p.side == Side::right;
  pack_b({p.b, right}, worker.strip.data);
  for (auto [rows, rest] : blocks(p.order(), u))
    multiply_row(worker.a_tile(rows.first / u * depth_tiles), worker.strip, p.order(), p.beta,
                 lines(p.side, p.c, rows), right, worker.c_tile);
}

/// Returns false, with nothing done, if there is no memory for the whole of A.
template <Symmetry S>
bool multiply_expanded(const SymmetricProduct<Complex32, S>& p) {
  Index order = p.order(), count = count_right_hand_sides(p.side, p.c), shares = ompaaz();
  Index across = ceil_div(order, tile_size());
  return run_region(
      threads_for(shares, {order, count, order}), across * across, order, [&](const Worker& worker) {
        expand(worker, p);
        worker.team.barrier();
        worker.for_each_strip(shares, count, [&](Range strip) { multiply_strip(worker, p.share(strip)); });
      });
}

}  // namespace

template <Symmetry S>
void multiply_in_tiles(const SymmetricProduct<Complex32, S>& p) {
  p.in_blocks(largest_expanded, [](const auto& block) {
    if (!multiply_expanded(block)) block.in_blocks(tile_size(), multiply_expanded<S>);
  });
}

template void multiply_in_tiles(const SymmetricProduct<Complex32, Symmetry::symmetric>&);
template void multiply_in_tiles(const SymmetricProduct<Complex32, Symmetry::hermitian>&);

}  // namespace vorn::blas::level3
