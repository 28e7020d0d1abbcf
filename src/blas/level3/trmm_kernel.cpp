// The product of a diagonal block with its lines of B.
#include "blas/level3/triangular_kernel.h"

namespace vorn::blas::level3 {
namespace {

/// Line r of a complex product from the left.
template <Scalar T, class L>
VORN_INLINE L from_left(const Tile<T>& tile, Terms<L> t, Index r, bool left_over) {
  if (left_over) return t.two_way_sum(tile.terms(r));
  Range group = tile.group(r);
  if (group.empty()) return t.sum(tile.terms(r));
  L total = t.sum(tile.sources(group));
  if (tile.looks_back) {
    for (Index k = r; k >= group.first; --k) total = total + t(k);
    return total;
  }
  total = t.sum({r + 2, group.end}, total + t(r));
  return group.contains(r + 1) ? total + t(r + 1) : total;
}

/// Line r of a complex product from the right.
template <Scalar T, class L>
VORN_INLINE L from_right(const Tile<T>& tile, Terms<L> t, Index r, bool left_over) {
  auto diagonal = [&]() VORN_INLINE_LAMBDA { return tile.unit && !tile.transposed ? t.x[r] : t(r); };
  Range sources = tile.sources(r);
  if (tile.alone(r))
    return tile.transposed ? t.two_way_sum(tile.terms(r)) : t.two_way_sum(sources) + diagonal();
  if (tile.follows_partner(r)) {
    Index partner = tile.nearest_source(r);
    Range beyond = tile.sources(partner);
    if (tile.transposed && !left_over) return t.sum(beyond) + (t(partner) + t(r));
    if (!tile.transposed && !tile.looks_back) return (t.sum(beyond) + t(partner)) + diagonal();
  } else if (tile.transposed && left_over) {
    return t.sum(tile.terms(r));
  }
  return t.sum(sources) + diagonal();
}

/// The lines `first` to `first + Group - 1` of a real product. No line of a product needs another's result,
/// so they are summed side by side, and each line of B that they share is loaded once for all of them. Each
/// adds its terms one at a time in ascending order from zero, as it would alone.
template <int Group, bool LooksBack, class L, class T>
VORN_INLINE void multiply_lines(const Tile<T>& tile, L* x, Index first) {
  const Index last = first + Group - 1;
  auto terms = [&](Index j) VORN_INLINE_LAMBDA { return Terms<L>{x, tile.coefficients[first + j]}; };
  L total[Group];
  // A line of a group that looks back ends with terms that the others lack; one that looks ahead begins so.
  unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA {
    total[j] = LooksBack ? L::zero() : terms(j).sum({first + j, last});
  });
  for (Index k = LooksBack ? 0 : last; k < (LooksBack ? first + 1 : tile.order); ++k) {
    const L line = x[k];
    unrolled<Group>(
        [&](auto j) VORN_INLINE_LAMBDA { total[j].add_product(line, tile.coefficients[first + j][k]); });
  }
  if (LooksBack)
    unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA {
      total[j] = terms(j).sum({first + 1, first + j + 1}, total[j]);
    });
  unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA { x[first + j] = total[j]; });
}

/// A real product, `Group` lines at a time in its order, and what is left over in smaller groups. Each line
/// reads only lines that no group before it has rewritten.
template <int Group, bool LooksBack, class L, class T>
VORN_INLINE void multiply_real(const Tile<T>& tile, L* x, Range lines) {
  Index whole = round_down(lines.size(), Group);
  if (LooksBack) {
    for (Index first = lines.end - Group; first >= lines.end - whole; first -= Group)
      multiply_lines<Group, LooksBack>(tile, x, first);
    lines.end -= whole;
  } else {
    for (Index first = lines.first; first < lines.first + whole; first += Group)
      multiply_lines<Group, LooksBack>(tile, x, first);
    lines.first += whole;
  }
  if constexpr (Group > 1)
    if (!lines.empty()) multiply_real<Group / 2, LooksBack>(tile, x, lines);
}

}  // namespace

template <Scalar T, class Isa>
void multiply_diagonal(T alpha, const Triangular<T>& p) {
  // Alpha enters through the tile, except on the right without transposition, where it enters through B.
  bool scales_b = p.side == Side::right && !p.a.is_transposed();
  auto scaled = [&](T a) { return scales_b ? a : alpha * a; };
  T unit_diagonal = scales_b ? T(1) : alpha;
  auto diagonal = [&](Index r) { return p.diag == Diag::unit ? unit_diagonal : scaled(p.a(r, r)); };
  const Tile<T> tile = [&] {
    if constexpr (is_complex<T>) {
      return Tile<T>(p, scaled, diagonal);
    } else {
      return Tile<T>(p, scales_b ? T(1) : alpha, diagonal);
    }
  }();

  for_each_panel<Isa>(p, [&]<class L>(L* x, [[maybe_unused]] auto left_over) {
    if (scales_b)
      for (Index k = 0; k < tile.order; ++k) x[k] = x[k] * alpha;
    if constexpr (!is_complex<T>) {
      constexpr int group = line_group<L>;
      if (tile.looks_back) return multiply_real<group, true>(tile, x, {0, tile.order});
      return multiply_real<group, false>(tile, x, {0, tile.order});
    }
    for (Index step = 0; step < tile.order; ++step) {
      Index r = tile.multiplied_at(step);
      Terms<L> t{x, tile.coefficients[r]};
      if constexpr (is_complex<T>) {
        if (tile.left) {
          x[r] = from_left(tile, t, r, left_over);
        } else {
          x[r] = from_right(tile, t, r, left_over);
        }
      }
    }
  });
}

VORN_INSTANTIATE_REAL(multiply_diagonal, Target);
VORN_INSTANTIATE_FOR(multiply_diagonal, Complex64, Target);

}  // namespace vorn::blas::level3
