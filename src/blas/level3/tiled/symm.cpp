// CSYMM and CHEMM: alpha·A is written out in full as CGEMM's tiles. With A on the right, the product is
// formed transposed, so that A is always the kernels' left factor.
#include "blas/level3/symm.h"

#include "blas/gemm/cgemm/bands.h"

namespace vorn::blas::level3 {
namespace {

using namespace cgemm;

/// The largest order that is expanded; a larger A joins its diagonal blocks by general products.
constexpr Index largest_expanded = 4096;

template <Symmetry S>
void expand_diagonal(const SymmetricProduct<Complex32, S>& p, Complex32* tile) {
  Matrix<Complex32> columns = prepare_a_tile(p.order(), p.order(), tile);
  p.for_each_element([columns, alpha = p.alpha, left = p.side == Side::left](Index i, Index j, auto x) {
    (left ? columns(j, i) : columns(i, j)) = alpha * x;
  });
}

/// Makes a tile of alpha·A or, with A on the right, of its transpose.
template <Symmetry S>
void expand(const TileKernels& kernels, const SymmetricProduct<Complex32, S>& p, Range rows, Range steps,
            Complex32* tile) {
  if (rows == steps) return expand_diagonal(p.diagonal(rows), tile);
  bool right = p.side == Side::right;
  Operand<Complex32> block = right ? p.off_diagonal(steps, rows) : p.off_diagonal(rows, steps);
  kernels.pack_a(Source::of(block).transposed_if(right), multiplied_by(p.alpha), tile);
}

/// Returns false, with nothing done, if there is no memory.
template <Symmetry S>
bool multiply_expanded(const SymmetricProduct<Complex32, S>& p) {
  bool right = p.side == Side::right;
  const Update update{{p.b, right}, p.beta, p.c, right};
  Index u = tile_size(), order = p.order();
  const Plan plan = whole_depth_plan_of({order, update.n(), order}, ompaaz());
  return run_region(
      plan.region, product(plan.height / u, quotient_up(order, u)).value(), [&](const Worker& worker) {
        multiply_in_bands(
            worker, update, plan.height, {0, update.n()}, true,
            [&](Range rows, Range steps, Complex32* tile) { expand(worker.kernels, p, rows, steps, tile); });
      });
}

/// The same without the memory for a band: each thread makes every tile of alpha·A, and every B block, when a
/// product needs it, in a second C tile and a B block of its own. Each element of C sees the operations of
/// the bands in their order. That much room the stack or the reserve of the region always has.
template <Symmetry S>
void multiply_tile_by_tile(const SymmetricProduct<Complex32, S>& p) {
  static_assert(4 * largest_tile_size * largest_tile_size <= Reserve::elements);
  bool right = p.side == Side::right;
  const Update update{{p.b, right}, p.beta, p.c, right};
  Index u = tile_size(), order = p.order();
  run_region(tile_by_tile_region({order, update.n(), order}, ompaaz()), 0, [&](const Worker& worker) {
    Complex32* a_tile = worker.c_tile + u * u;
    worker.for_each_strip(update.n(), {0, update.n()}, [&](Range cols) {
      for (auto [rows, below] : blocks(order, u)) {
        Matrix<Complex32> sums{worker.c_tile, rows.size(), cols.size(), u};
        worker.kernels.scale_tile(update.beta, {update.block(rows, cols), update.turned}, sums);
        for (auto [steps, rest] : blocks(order, u)) {
          expand(worker.kernels, p, rows, steps, a_tile);
          worker.kernels.pack_b(update.b(steps, cols), worker.strip.data);
          worker.kernels.add_product(
              {{rows.size(), cols.size(), steps.size()}, a_tile, worker.strip.data, sums.data(), a_tile});
        }
        worker.kernels.scale_tile(1, {sums, update.turned}, update.block(rows, cols));
      }
    });
  });
}

}  // namespace

template <Symmetry S>
void multiply_in_tiles(const SymmetricProduct<Complex32, S>& p) {
  p.in_blocks(largest_expanded, [](const auto& block) {
    if (!multiply_expanded(block)) multiply_tile_by_tile(block);
  });
}

template void multiply_in_tiles(const SymmetricProduct<Complex32, Symmetry::symmetric>&);
template void multiply_in_tiles(const SymmetricProduct<Complex32, Symmetry::hermitian>&);

}  // namespace vorn::blas::level3
