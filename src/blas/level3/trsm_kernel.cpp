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

/// The lines `first` to `first + Group - 1` of a real solve whose lines depend on those before them. The
/// terms of the lines solved before the group are summed for all of its lines side by side, each line of B
/// loaded once; then each line in turn adds the terms of the group's lines before it and its own, and is
/// solved. Every line adds its terms one at a time in ascending order from zero, as it would alone.
template <int Group, class L, class T>
VORN_INLINE void solve_looking_back(const Tile<T>& tile, const T* inverse, L* x, Index first) {
  L total[Group];
  unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA { total[j] = L::zero(); });
  for (Index k = 0; k < first; ++k) {
    const L line = x[k];
    unrolled<Group>([&](auto j)
                        VORN_INLINE_LAMBDA { total[j].add_product(line, tile.coefficients[first + j][k]); });
  }
  unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA {
    Index r = first + j;
    x[r] = Terms<L>{x, tile.coefficients[r]}.sum({first, r + 1}, total[j]) * inverse[r];
  });
}

/// A real solve. Where each line depends on those before it, `Group` lines at a time, and what is left over
/// in smaller groups; else a line at a time, from the last.
template <int Group, class L, class T>
VORN_INLINE void solve_real(const Tile<T>& tile, const T* inverse, L* x, Range lines) {
  if (!tile.looks_back) {
    for (Index r = lines.end - 1; r >= lines.first; --r)
      x[r] = Terms<L>{x, tile.coefficients[r]}.sum(tile.terms(r)) * inverse[r];
    return;
  }
  for (; lines.first + Group <= lines.end; lines.first += Group)
    solve_looking_back<Group>(tile, inverse, x, lines.first);
  if constexpr (Group > 1)
    if (!lines.empty()) solve_real<Group / 2>(tile, inverse, x, lines);
}

}  // namespace

template <Scalar T, class Isa>
void solve_diagonal(T alpha, const Triangular<T>& p) {
  auto diagonal = [&](Index) { return alpha; };
  const Tile<T> tile = [&] {
    if constexpr (is_complex<T>) {
      bool negated = p.side == Side::left || p.a.is_transposed();
      return Tile<T>(
          p, [&](T a) { return negated ? -a : a; }, diagonal);
    } else {
      return Tile<T>(p, T(-1), diagonal);
    }
  }();
  T inverse[kernel_order];
  for (Index r = 0; r < tile.order; ++r) inverse[r] = tile.unit ? T(1) : divide(T(1), p.a(r, r));

  for_each_panel<Isa>(p, [&]<class L>(L* x, [[maybe_unused]] auto left_over) {
    if constexpr (!is_complex<T>) {
      return solve_real<line_group<L>>(tile, inverse, x, {0, tile.order});
    } else {
      for (Index step = 0; step < tile.order; ++step) {
        Index r = tile.solved_at(step);
        Terms<L> t{x, tile.coefficients[r]};
        if (tile.left) {
          x[r] = from_left(tile, t, r, inverse[r], left_over);
        } else {
          x[r] = from_right(tile, t, r, inverse[r], left_over);
        }
      }
    }
  });
}

VORN_INSTANTIATE_REAL(solve_diagonal, Target);
VORN_INSTANTIATE_FOR(solve_diagonal, Complex64, Target);

}  // namespace vorn::blas::level3
