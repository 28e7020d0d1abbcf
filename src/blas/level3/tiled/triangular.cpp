// CTRMM and CTRSM on CGEMM's tiles.
//
// With A on the right the problem is transposed, so that there is always a triangle T on the left of the
// right-hand sides. The work is done without alpha, which is applied as each block returns to B.
#include "blas/level3/triangular.h"

#include "blas/gemm/cgemm/region.h"
#include "blas/level3/tiled/diagonal_kernel.h"
#include "frame/isa.h"

namespace vorn::blas::level3 {
namespace {

using namespace cgemm;
using Problem = Triangular<Complex32>;

/// The largest order that is packed at once.
constexpr Index largest_packed = 1024;

constexpr Index triangular_number(Index n) { return n * (n + 1) / 2; }

/// T as A tiles, a row of tiles after the other, and one thread's work with them.
class PackedTriangle {
 public:
  PackedTriangle(const Worker& worker, const Problem& p) : worker_(worker), p_(p) {}

  /// Packs this thread's rows of tiles, with `change` made to all but the diagonal.
  void pack(Change change) const {
    Source t = Source::of(p_.a).transposed_if(right_);
    for (Index row = worker_.team.rank(); row < across_; row += worker_.team.size()) {
      Range rows = span_of(row);
      pack_diagonal(t(rows, rows), change.kind == Change::negate, slot(row, row));
      for_each_source(row, true, [&](Index col) {
        worker_.kernels.pack_a(t(rows, span_of(col)), change, slot(row, col));
      });
    }
  }

  /// B = alpha·T·B for one strip of right-hand sides.
  void multiply(Complex32 alpha, Matrix<Complex32> b) const {
    worker_.kernels.pack_b({b, right_}, worker_.strip.data);
    for_each_row(!lower_, alpha, b, [&](Index row, Matrix<Complex32> x) {
      multiply_diagonal_(diagonal(row), x);
      add_sources(row, !lower_, x);
    });
  }

  /// B = alpha·T⁻¹·B for one strip. T must have been packed negated.
  void solve(Complex32 alpha, Matrix<Complex32> b) const {
    for_each_row(lower_, alpha, b, [&](Index row, Matrix<Complex32> x) {
      add_sources(row, lower_, x);
      solve_diagonal_(diagonal(row), x);
      if (row != (lower_ ? across_ - 1 : 0)) worker_.kernels.pack_b({x}, worker_.strip.block(span_of(row)));
    });
  }

 private:
  Range span_of(Index i) const { return tile_range({0, p_.order()}, i); }

  Complex32* slot(Index row, Index col) const {
    return worker_.a_tile(lower_ ? triangular_number(row) + col
                                 : row * across_ - triangular_number(row) + col);
  }

  DiagonalTile diagonal(Index row) const {
    Index order = span_of(row).size();
    return {{order, lower_}, {slot(row, row), order, order, u_}, p_.diag};
  }

  /// The tiles that a row has off the diagonal.
  void for_each_source(Index row, bool ascending, const auto& body) const {
    in_order(outside({row, row + 1}, lower_, across_), ascending, body);
  }

  void pack_diagonal(const Source& t, bool negate, Complex32* tile) const {
    Matrix<Complex32> rows{tile, t.cols(), t.rows(), u_};
    for (Index i = 0; i < t.rows(); ++i) {
      auto [first, end] = outside({i, i + 1}, lower_, t.rows());
      for (Index k = first; k < end; ++k) rows(k, i) = negate ? Complex32(0) - t(i, k) : t(i, k);
      rows(i, i) = p_.diag == Diag::unit ? 1 : t(i, i);
    }
  }

  /// Has `transform(row, x)` rewrite each block of the strip in the C tile, and stores alpha times the
  /// result.
  void for_each_row(bool ascending, Complex32 alpha, Matrix<Complex32> b, const auto& transform) const {
    in_order({0, across_}, ascending, [&](Index row) {
      Matrix<Complex32> block = lines(p_.side, b, span_of(row));
      Source old{block, right_};
      Matrix<Complex32> x{worker_.c_tile, old.rows(), old.cols(), u_};
      worker_.kernels.copy_changed(old, {}, x);
      transform(row, x);
      worker_.kernels.scale_tile(alpha, {x, right_}, block);
    });
  }

  /// Adds to `x` the products of a row's tiles off the diagonal with their blocks of the strip.
  void add_sources(Index row, bool ascending, Matrix<Complex32> x) const {
    for_each_source(row, ascending, [&](Index col) {
      Range steps = span_of(col);
      const Complex32* next = slot(row, ascending ? col + 1 : max(col - 1, 0));
      worker_.kernels.add_product(
          {{x.rows(), x.cols(), steps.size()}, slot(row, col), worker_.strip.block(steps), x.data(), next});
    });
  }

  using DiagonalKernel = void (*)(const DiagonalTile&, Matrix<Complex32>);

  const Worker& worker_;
  const Problem& p_;
  DiagonalKernel multiply_diagonal_ =
      with_unfused_isa([]<class Isa>(Isa) { return &multiply_diagonal_tile<Isa>; });
  DiagonalKernel solve_diagonal_ = with_unfused_isa([]<class Isa>(Isa) { return &solve_diagonal_tile<Isa>; });
  bool right_ = p_.side == Side::right;
  bool lower_ = p_.looks_back();
  Index u_ = tile_size();
  Index across_ = ceil_div(p_.order(), u_);
};

/// Packs T with `change` made to it, and calls `on_strip(triangle, b)` for each strip of right-hand sides.
/// Returns false, with nothing done, if the triangle is too large to be packed whole or there is no memory.
bool run_packed(Index shares, const Problem& p, Change change, const auto& on_strip) {
  Index order = p.order(), tiles = triangular_number(ceil_div(order, tile_size()));
  if (order > largest_packed) return false;
  return run_region(shares, {order, p.count(), order}, tiles, [&](const Worker& worker) {
    PackedTriangle t(worker, p);
    t.pack(change);
    worker.team.barrier();
    worker.for_each_strip(p.count(), {0, p.count()},
                          [&](Range strip) { on_strip(t, right_hand_sides(p.side, p.b, strip)); });
  });
}

/// The order of the diagonal blocks of a triangle that could not be packed whole.
Index block_width(const Problem& p) { return p.order() > largest_packed ? largest_packed : tile_size(); }

/// B = alpha·T·(first·B), where `first` scales each strip as its thread takes it up. Returns false as
/// `run_packed` does.
bool multiply_by_packed_triangle(Index shares, Complex32 first, Complex32 alpha, const Problem& p) {
  return run_packed(shares, p, {Change::none}, [&](const PackedTriangle& t, Matrix<Complex32> b) {
    scale(first, b);
    t.multiply(alpha, b);
  });
}

}  // namespace

/// A triangle too large to be packed whole goes by blocks, as `Triangular::multiply_in_blocks` does, but each
/// block takes alpha inside the region that multiplies it, rather than on the calling thread beforehand.
void multiply_in_tiles(Index shares, Complex32 alpha, const Problem& p) {
  if (multiply_by_packed_triangle(shares, 1, alpha, p)) return;
  Cut{p.order(), block_width(p), p.uplo}.sweep(!p.looks_back(), [&](Range block) {
    const Problem diagonal = p.diagonal(block);
    if (!multiply_by_packed_triangle(shares, alpha, 1, diagonal)) {
      scale(alpha, diagonal.b);
      multiply_in_tiles(shares, 1, diagonal);
    }
    p.update(block, alpha, 1);
  });
}

void solve_in_tiles(Index shares, Complex32 alpha, const Problem& p) {
  if (run_packed(shares, p, {Change::negate}, [&](const PackedTriangle& t, auto b) { t.solve(alpha, b); }))
    return;
  p.solve_in_blocks(block_width(p), alpha, [&](const Problem& block) { solve_in_tiles(shares, 1, block); });
}

}  // namespace vorn::blas::level3
