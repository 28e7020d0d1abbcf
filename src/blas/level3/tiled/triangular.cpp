// CTRMM and CTRSM on CGEMM's tiles.
//
// With A on the right the problem is transposed, so that there is always a triangle T on the left of the
// right-hand sides. The work is done without alpha, which is applied as each block returns to B.
#include "blas/level3/triangular.h"

#include <optional>
#include <type_traits>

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

/// A triangle T of `t` as an A tile, `rows`: column i holds row i of T, negated off the diagonal if `negate`.
/// From a cache line of its own, so that where its loops lie in their lines is the compiler's, not the
/// link's: 16 bytes into its line, `CTRMM('R','L','C','N', 8,31, ...)` took 500 ns, 48 bytes in 552, with
/// the same instructions; so, 485.
[[gnu::aligned(64)]] void pack_triangle(const Source& t, bool lower, Diag diag, bool negate,
                                        Matrix<Complex32> rows) {
  const Complex32* stored = t.stored.data();
  Index ld = t.stored.ld(), order = t.rows();
  // The choices are made once, outside the loops, rather than at each element. Row i of T lies down
  // column i of what is stored if T is transposed, and along its row i if not.
  auto pack = [&]<bool transposed, bool conjugated, bool negated>(std::bool_constant<transposed>,
                                                                  std::bool_constant<conjugated>,
                                                                  std::bool_constant<negated>) {
    const Index along = transposed ? 1 : ld, across = transposed ? ld : 1;
    for (Index i = 0; i < order; ++i) {
      const Complex32* row = stored + i * across;
      Complex32* column = &rows(0, i);
      auto [first, end] = outside({i, i + 1}, lower, order);
      for (Index k = first; k < end; ++k) {
        Complex32 x = conj_if(conjugated, row[k * along]);
        column[k] = negated ? Complex32(0) - x : x;
      }
      column[i] = diag == Diag::unit ? 1 : conj_if(conjugated, row[i * along]);
    }
  };
  auto with = [](bool flag, const auto& body) {
    return flag ? body(std::true_type{}) : body(std::false_type{});
  };
  with(t.is_transposed, [&](auto transposed) {
    with(t.is_conjugated, [&](auto conjugated) {
      with(negate, [&](auto negated) { pack(transposed, conjugated, negated); });
    });
  });
}

/// T as A tiles, a row of tiles after the other, and one thread's work with them. Where the memory for all
/// of T cannot be had, each tile is packed when it is needed, into a slot of its own, and so are the lines of
/// B that it multiplies: the products are those of the packed triangle, in the same order, and so are the
/// bits.
class PackedTriangle {
 public:
  PackedTriangle(const Worker& worker, const Problem& p, bool whole)
      : worker_(worker), p_(p), whole_(whole) {}

  /// Packs this thread's rows of tiles, with `change` made to all but the diagonal.
  void pack(Change change) const {
    if (!whole_) return;
    for (Index row = worker_.team.rank(); row < across_; row += worker_.team.size()) {
      Range rows = span_of(row);
      pack_diagonal(t_(rows, rows), change.kind == Change::negate, slot(row, row));
      for_each_source(row, true, [&](Index col) {
        worker_.kernels.pack_a(t_(rows, span_of(col)), change, slot(row, col));
      });
    }
  }

  /// B = alpha·T·B for one strip of right-hand sides. Each block's sources still hold B as it was.
  void multiply(Complex32 alpha, Matrix<Complex32> b) const {
    if (whole_) {
      // The last block to be multiplied is no other's source.
      Range sources = lower_ ? Range{0, span_of(across_ - 1).first} : Range{span_of(0).end, p_.order()};
      worker_.kernels.pack_b({lines(p_.side, b, sources), right_}, worker_.strip.block(sources));
    }
    for_each_row(!lower_, false, b, [&](Index row, Matrix<Complex32> block, Matrix<Complex32> x) {
      multiply_diagonal_(diagonal(row, false), p_.side, block, x);
      add_sources(row, !lower_, {Change::none}, b, x);
      return alpha;
    });
  }

  /// B = alpha·T⁻¹·B for one strip. T must have been packed negated. Without the strip, the solved blocks
  /// wait in B, and alpha is applied once all are solved.
  void solve(Complex32 alpha, Matrix<Complex32> b) const {
    for_each_row(lower_, true, b,
                 [&](Index row, Matrix<Complex32>, Matrix<Complex32> x) -> std::optional<Complex32> {
                   add_sources(row, lower_, {Change::negate}, b, x);
                   solve_diagonal_(diagonal(row, true), Side::left, x, nullptr);
                   if (!whole_) return {};
                   if (row != (lower_ ? across_ - 1 : 0))
                     worker_.kernels.pack_b({x}, worker_.strip.block(span_of(row)));
                   return alpha;
                 });
    if (!whole_)
      for_each_row(lower_, true, b, [&](Index, Matrix<Complex32>, Matrix<Complex32>) { return alpha; });
  }

 private:
  Range span_of(Index i) const { return tile_range({0, p_.order()}, i); }

  Complex32* slot(Index row, Index col) const {
    if (!whole_) return worker_.c_tile + tile_size() * tile_size();
    return worker_.a_tile(lower_ ? triangular_number(row) + col
                                 : row * across_ - triangular_number(row) + col);
  }

  /// The diagonal tile of a row, packed now if T is not packed whole.
  DiagonalTile diagonal(Index row, bool negated) const {
    Range rows = span_of(row);
    if (!whole_) pack_diagonal(t_(rows, rows), negated, slot(row, row));
    return {{rows.size(), lower_}, {slot(row, row), rows.size(), rows.size(), u_}, p_.diag};
  }

  /// The tiles that a row has off the diagonal.
  void for_each_source(Index row, bool ascending, const auto& body) const {
    in_order(outside({row, row + 1}, lower_, across_), ascending, body);
  }

  void pack_diagonal(const Source& t, bool negate, Complex32* tile) const {
    pack_triangle(t, lower_, p_.diag, negate, {tile, t.cols(), t.rows(), u_});
  }

  /// Has `transform(row, block, x)` rewrite each block of the strip in the C tile, x, and stores the factor
  /// that it returns times the result, or, if it returns none, the result itself. Unless `copies`, x does not
  /// hold the block at first, and the transform reads it from B.
  void for_each_row(bool ascending, bool copies, Matrix<Complex32> b, const auto& transform) const {
    in_order({0, across_}, ascending, [&](Index row) {
      Matrix<Complex32> block = lines(p_.side, b, span_of(row));
      Source old{block, right_};
      Matrix<Complex32> x{worker_.c_tile, old.rows(), old.cols(), u_};
      if (copies) worker_.kernels.copy_changed(old, {}, x);
      std::optional<Complex32> factor = transform(row, block, x);
      if (factor) return worker_.kernels.scale_tile(*factor, {x, right_}, block);
      worker_.kernels.copy_changed({x, right_}, {}, block);
    });
  }

  /// Adds to `x` the products of a row's tiles off the diagonal with their blocks of the strip `b`.
  void add_sources(Index row, bool ascending, Change change, Matrix<Complex32> b, Matrix<Complex32> x) const {
    Complex32* own_block = worker_.strip.data;
    for_each_source(row, ascending, [&](Index col) {
      Range steps = span_of(col);
      const Complex32* next = slot(row, ascending ? col + 1 : max(col - 1, 0));
      if (!whole_) {
        worker_.kernels.pack_a(t_(span_of(row), steps), change, slot(row, col));
        worker_.kernels.pack_b({lines(p_.side, b, steps), right_}, own_block);
      }
      const Complex32* b_block = whole_ ? worker_.strip.block(steps) : own_block;
      worker_.kernels.add_product(
          {{x.rows(), x.cols(), steps.size()}, slot(row, col), b_block, x.data(), next});
    });
  }

  using DiagonalKernel = void (*)(const DiagonalTile&, Side, Matrix<Complex32>, const Complex32*);
  using MovingKernel = void (*)(const DiagonalTile&, Side, Matrix<Complex32>, Matrix<Complex32>);

  const Worker& worker_;
  const Problem& p_;
  bool whole_;
  MovingKernel multiply_diagonal_ =
      with_unfused_isa([]<class Isa>(Isa) { return &multiply_diagonal_tile_into<Isa>; });
  DiagonalKernel solve_diagonal_ = with_unfused_isa([]<class Isa>(Isa) { return &solve_diagonal_tile<Isa>; });
  Source t_ = Source::of(p_.a).transposed_if(p_.side == Side::right);
  bool right_ = p_.side == Side::right;
  bool lower_ = p_.looks_back();
  Index u_ = tile_size();
  Index across_ = ceil_div(p_.order(), u_);
};

/// Packs T, which must not be larger than `largest_packed`, with `change` made to it, and calls
/// `on_strip(triangle, b)` for each strip of right-hand sides. Without the memory for all of T, each thread
/// packs a tile at a time, in two C tiles and a B block: the first C tile is its own, and the second holds
/// the A tile. That much the stack or the reserve of the region always has.
void run_packed(Index shares, const Problem& p, Change change, const auto& on_strip) {
  static_assert(4 * largest_tile_size * largest_tile_size <= Reserve::elements);
  Index order = p.order(), u = tile_size(), tiles = triangular_number(ceil_div(order, u));
  auto work = [&](bool whole) {
    return [&, whole](const Worker& worker) {
      PackedTriangle t(worker, p, whole);
      t.pack(change);
      if (whole) worker.team.barrier();
      worker.for_each_strip(p.count(), {0, p.count()},
                            [&](Range strip) { on_strip(t, right_hand_sides(p.side, p.b, strip)); });
    };
  };
  const Extent size{order, p.count(), order};
  if (!run_region(whole_depth_plan_of(size, shares).region, tiles, work(true)))
    run_region(tile_by_tile_region(size, shares), 0, work(false));
}

/// B = alpha·T·(first·B), where `first` scales each strip as its thread takes it up.
void multiply_by_packed_triangle(Index shares, Complex32 first, Complex32 alpha, const Problem& p) {
  run_packed(shares, p, {Change::none}, [&](const PackedTriangle& t, Matrix<Complex32> b) {
    scale(first, b);
    t.multiply(alpha, b);
  });
}

/// Whether the problem is one diagonal tile whose right-hand sides make at most one strip, or are taken by
/// one thread: then the kernels of the packed triangle can run on B where it lies.
bool fits_one_tile(Index shares, const Problem& p) {
  return p.order() <= kernel_order && (shares == 1 || p.count() <= tile_size());
}

/// B = alpha·T·B, or alpha·T⁻¹·B, with the operations of the packed triangle of one tile: the kernel of its
/// diagonal tile over the lines of B, in place of their copy in a C tile, and then the full product by alpha
/// of each element as it returns to B.
void on_one_tile(Complex32 alpha, const Problem& p, bool solve) {
  Complex32 tile[kernel_order * kernel_order];
  Index n = p.order();
  bool lower = p.looks_back();
  pack_triangle(Source::of(p.a).transposed_if(p.side == Side::right), lower, p.diag, solve, {tile, n, n, n});
  const DiagonalTile t{{n, lower}, {tile, n, n, n}, p.diag};
  with_unfused_isa([&]<class Isa>(Isa) {
    solve ? solve_diagonal_tile<Isa>(t, p.side, p.b, &alpha)
          : multiply_diagonal_tile<Isa>(t, p.side, p.b, &alpha);
  });
}

}  // namespace

bool in_one_tile(Complex32 alpha, const Problem& p, bool solve) {
  if (p.order() > kernel_order || p.count() > tile_size()) return false;
  if (p.b.empty()) return true;
  if (alpha == Complex32(0)) {
    fill(p.b, 0);
  } else {
    on_one_tile(alpha, p, solve);
  }
  return true;
}

/// A triangle too large to be packed whole goes by blocks, as `Triangular::multiply_in_blocks` does, but each
/// block takes alpha inside the region that multiplies it, rather than on the calling thread beforehand.
void multiply_in_tiles(Index shares, Complex32 alpha, const Problem& p) {
  if (fits_one_tile(shares, p)) return on_one_tile(alpha, p, false);
  if (p.order() <= largest_packed) return multiply_by_packed_triangle(shares, 1, alpha, p);
  Cut{p.order(), largest_packed, p.uplo}.sweep(!p.looks_back(), [&](Range block) {
    multiply_by_packed_triangle(shares, alpha, 1, p.diagonal(block));
    p.update(block, alpha, 1);
  });
}

void solve_in_tiles(Index shares, Complex32 alpha, const Problem& p) {
  if (fits_one_tile(shares, p)) return on_one_tile(alpha, p, true);
  if (p.order() > largest_packed)
    return p.solve_in_blocks(largest_packed, alpha,
                             [&](const Problem& block) { solve_in_tiles(shares, 1, block); });
  run_packed(shares, p, {Change::negate}, [&](const PackedTriangle& t, auto b) { t.solve(alpha, b); });
}

}  // namespace vorn::blas::level3
