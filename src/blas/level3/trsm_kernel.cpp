// Substitution inside a diagonal block.
//
// The tile holds alpha on its diagonal and the other coefficients negated, so that a line of the solution is
// the sum of its terms times the reciprocal of its diagonal element.
#include "blas/level3/triangular_kernel.h"
#include "frame/divide.h"

namespace vorn::blas::level3 {
namespace {

/// Line r of a complex solve from the left.
template <Scalar T, class L>
VORN_INLINE L from_left(const Tile<T>& tile, Terms<L> t, Index r, T inverse, bool left_over) {
  if (left_over) return t.two_way_sum(tile.terms(r)) * inverse;
  Range group = tile.group(r);
  if (group.empty()) return t.sum(tile.terms(r)) * inverse;
  Range solved_in_group = tile.looks_back ? Range{group.first, r} : Range{r + 1, group.end};
  L total = t.sum(solved_in_group, t.sum(tile.sources(group)) + t(r));
  return tile.unit ? total : total * inverse;
}

/// Line r of a complex solve from the right. Without transposition the tile is not negated, so the right-hand
/// side is, and then the sum.
template <Scalar T, class L>
VORN_INLINE L from_right(const Tile<T>& tile, Terms<L> t, Index r, T inverse, bool left_over) {
  auto own = [&]() VORN_INLINE_LAMBDA { return tile.transposed ? t(r) : -t(r); };
  Range sources = tile.sources(r);
  L total;
  if (tile.follows_partner(r)) {
    Index partner = tile.nearest_source(r);
    total = t.sum(tile.sources(partner));
    total = total + (t(partner) + own());
  } else if (!tile.alone(r)) {
    total = t.sum(sources);
    total = total + own();
  } else if (tile.transposed) {
    total = tile.looks_back ? own() : t.two_way_sum(tile.terms(r));
  } else {
    total = t.two_way_sum(sources) + own();
  }
  if (!tile.transposed) total = total * -T(1);
  return tile.unit && !left_over && !tile.alone(r) ? total : total * inverse;
}

}  // namespace

template <Scalar T, class Isa>
void solve_diagonal(T alpha, const Triangular<T>& p) {
  bool negated = !is_complex<T> || p.side == Side::left || p.a.is_transposed();
  const Tile<T> tile(
      p, [&](T a) { return negated ? -a : a; }, [&](Index) { return alpha; });
  T inverse[kernel_order];
  for (Index r = 0; r < tile.order; ++r) inverse[r] = tile.unit ? T(1) : divide(T(1), p.a(r, r));

  for_each_panel<Isa>(p, [&]<class L>(L* x, [[maybe_unused]] auto left_over) {
    for (Index step = 0; step < tile.order; ++step) {
      Index r = tile.solved_at(step);
      Terms<L> t{x, tile.coefficients[r]};
      if constexpr (!is_complex<T>) {
        x[r] = t.sum(tile.terms(r)) * inverse[r];
      } else if (tile.left) {
        x[r] = from_left(tile, t, r, inverse[r], left_over);
      } else {
        x[r] = from_right(tile, t, r, inverse[r], left_over);
      }
    }
  });
}

VORN_INSTANTIATE_REAL(solve_diagonal, Target);
VORN_INSTANTIATE_FOR(solve_diagonal, Complex64, Target);

}  // namespace vorn::blas::level3
