#include "blas/level3/tiled/diagonal_kernel.h"

#include "blas/gemm/cgemm/tiles.h"
#include "blas/level3/sweep.h"
#include "frame/divide.h"

namespace vorn::blas::level3 {
namespace {

/// x[r] = factor·x[r] for each line r of a panel: for each part the two products, and then their difference
/// or sum, as the copies of CGEMM's tiles form it.
template <class L>
VORN_INLINE void multiply_lines_by(const Complex32* factor, Index order, L* x) {
  if (factor)
    for (Index r = 0; r < order; ++r) x[r] = x[r] * *factor;
}

/// The product of a triangle with the panels of `b`.
template <class Isa>
VORN_INLINE void multiply_panels(const DiagonalTile& t, const auto& b, const Complex32* factor) {
  rewrite_in_panels<Complex32, Isa, cgemm::largest_tile_size>(b, [&]<class L>(L* x) {
    multiply_in_place(
        t, [&](Index r) VORN_INLINE_LAMBDA { return &t.rows(0, r); }, x);
    multiply_lines_by(factor, t.order, x);
  });
}

}  // namespace

template <class Isa>
void multiply_diagonal_tile(const DiagonalTile& t, Side side, Matrix<Complex32> b, const Complex32* factor) {
  multiply_panels<Isa>(t, InPlace<Complex32>{side, b}, factor);
}

template <class Isa>
void multiply_diagonal_tile_into(const DiagonalTile& t, Side side, Matrix<Complex32> b, Matrix<Complex32> x) {
  multiply_panels<Isa>(t, Passage<Complex32>{side, b, Side::left, x}, nullptr);
}

template <class Isa>
void solve_diagonal_tile(const DiagonalTile& t, Side side, Matrix<Complex32> b, const Complex32* factor) {
  bool unit = t.diag == Diag::unit;
  Complex32 inverse[cgemm::largest_tile_size];
  for (Index r = 0; !unit && r < t.order; ++r) inverse[r] = divide(Complex32(1), t.rows(r, r));

  rewrite_in_panels<Complex32, Isa, cgemm::largest_tile_size>(side, b, [&]<class L>(L* x) {
    for (Index step = 0; step < t.order; ++step) {
      Index r = t.solved_at(step);
      L total = Terms<L>{x, &t.rows(0, r)}.sum(t.sources(r), x[r]);
      x[r] = unit ? total : total * inverse[r];
    }
    multiply_lines_by(factor, t.order, x);
  });
}

VORN_INSTANTIATE_FOR(multiply_diagonal_tile, Target);
VORN_INSTANTIATE_FOR(multiply_diagonal_tile_into, Target);
VORN_INSTANTIATE_FOR(solve_diagonal_tile, Target);

}  // namespace vorn::blas::level3
