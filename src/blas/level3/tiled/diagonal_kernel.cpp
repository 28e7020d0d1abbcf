#include "blas/level3/tiled/diagonal_kernel.h"

#include "blas/gemm/cgemm/tiles.h"
#include "blas/level3/tile.h"
#include "frame/divide.h"

namespace vorn::blas::level3 {
namespace {

constexpr Index largest_order = cgemm::unfused_tile_size;

/// Replaces each row i of `x` by `row(terms, i)`, from the top or from the bottom. Its panels have `Vectors`
/// vectors to a row while they are more than half full, and then fewer.
template <int Vectors = 4>
void rewrite_rows(const DiagonalTile& t, bool from_top, Matrix<Complex32> x, const auto& row) {
  using L = Lanes<Complex32, Target, Vectors>;
  for (auto [cols, rest] : blocks(x.cols(), L::count)) {
    if constexpr (Vectors > 1) {
      if (cols.size() <= L::count / 2) return rewrite_rows<Vectors / 2>(t, from_top, x(all, cols), row);
    }
    L panel[largest_order];
    copy_columns<Direction::into_panel>(x(all, cols), panel);
    for (Index step = 0; step < t.order(); ++step) {
      Index i = from_top ? step : t.order() - 1 - step;
      panel[i] = row(Terms<L>{panel, &t.rows(0, i)}, i);
    }
    copy_columns<Direction::out_of_panel>(x(all, cols), panel);
  }
}

}  // namespace

template <class Isa>
void multiply_diagonal_tile(const DiagonalTile& t, Matrix<Complex32> x) {
  rewrite_rows(t, !t.lower, x, [&](auto terms, Index i) VORN_INLINE_LAMBDA {
    return terms.sum(t.lower ? Range{0, i + 1} : Range{i, t.order()});
  });
}

template <class Isa>
void solve_diagonal_tile(const DiagonalTile& t, Matrix<Complex32> x) {
  bool unit = t.diag == Diag::unit;
  Complex32 inverse[largest_order];
  for (Index i = 0; !unit && i < t.order(); ++i) inverse[i] = divide(Complex32(1), t.rows(i, i));
  rewrite_rows(t, t.lower, x, [&](auto terms, Index i) VORN_INLINE_LAMBDA {
    auto total = terms.sum(t.beside(i), terms.x[i]);
    return unit ? total : total * inverse[i];
  });
}

VORN_INSTANTIATE_FOR(multiply_diagonal_tile, Target);
VORN_INSTANTIATE_FOR(solve_diagonal_tile, Target);

}  // namespace vorn::blas::level3
