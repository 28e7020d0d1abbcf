// Substitution inside a diagonal block.
//
// A line of the solution is the sum of its terms times the reciprocal of its diagonal element. A complex tile
// holds alpha on its diagonal and the other coefficients negated; a real solve takes the coefficients as
// op(A) holds them, where they lie in A or from a tile that only gathers them, and subtracts their terms.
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

/// The lines `first` to `first + Group - 1` of a real solve whose lines depend on those before them. Line r's
/// coefficients are `line(r)[k]`, as op(A) holds them: each term is subtracted, which has the bits of adding
/// it negated, and the line's own term, its right-hand side times `own(r)` (alpha), comes last. The terms of
/// the lines solved before the group are summed for all of its lines side by side, each line of B loaded
/// once; then each line in turn adds the terms of the group's lines before it and its own, and is solved.
/// Every line adds its terms one at a time in ascending order from zero, as it would alone.
template <int Group, class L, class T>
VORN_INLINE void solve_looking_back(const auto& line, const auto& own, const T* inverse, L* x, Index first) {
  L total[Group];
  unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA { total[j] = L::zero(); });
  for (Index k = 0; k < first; ++k) {
    const L solved = x[k];
    unrolled<Group>([&](auto j)
                        VORN_INLINE_LAMBDA { total[j].subtract_product(solved, line(first + j)[k]); });
  }
  unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA {
    Index r = first + j;
    for (Index k = first; k < r; ++k) total[j].subtract_product(x[k], line(r)[k]);
    total[j].add_product(x[r], own(r));
    x[r] = total[j] * inverse[r];
  });
}

/// A real solve, with the coefficients of `solve_looking_back`. Where each line depends on those before it,
/// `Group` lines at a time, and what is left over in smaller groups; else a line at a time, from the last,
/// each starting with its own term.
template <int Group, class L, class T>
VORN_INLINE void solve_real(const Dependence& d, const auto& line, const auto& own, const T* inverse, L* x,
                            Range lines) {
  if (!d.looks_back) {
    for (Index r = lines.end - 1; r >= lines.first; --r) {
      L total = L::zero();
      total.add_product(x[r], own(r));
      for (Index k = r + 1; k < d.order; ++k) total.subtract_product(x[k], line(r)[k]);
      x[r] = total * inverse[r];
    }
    return;
  }
  for (; lines.first + Group <= lines.end; lines.first += Group)
    solve_looking_back<Group>(line, own, inverse, x, lines.first);
  if constexpr (Group > 1)
    if (!lines.empty()) solve_real<Group / 2>(d, line, own, inverse, x, lines);
}

/// Whether a real solve reads its coefficients where they lie in A, rather than from a tile: where those of
/// a line lie down a column, and B makes one panel, so that each is read once, or the columns are not so
/// nearly a multiple of 1 KB apart that a block of them would not stay in the first-level cache.
template <class Isa, Scalar T>
bool solves_real_in_a(const Triangular<T>& p) {
  constexpr Index conflicting = 1024 / sizeof(T), one_panel = widest_panel<T> * Isa::vector_bytes / sizeof(T);
  return (p.side == Side::left) == p.a.is_transposed() &&
         (p.count() <= one_panel || p.a.stored.ld() % conflicting != 0);
}

}  // namespace

template <Scalar T, class Isa>
void solve_diagonal(T alpha, const Triangular<T>& p) {
  T inverse[kernel_order];
  // Read through a copy, which a store to `inverse` cannot change: through `p`, A's address and spacing were
  // loaded again for each element.
  const Operand<T> op_a = p.a;
  for (Index r = 0; r < p.order(); ++r) inverse[r] = p.diag == Diag::unit ? T(1) : divide(T(1), op_a(r, r));
  if constexpr (!is_complex<T>) {
    // Each panel's kernel reaches the coefficients through its own captures: through a lambda that held them,
    // STRSM('L','U','N','N', 1,8) took 32 ns against 28. It takes A and its shape from the operation, whose
    // fields were stored before the call: reached through a capture of their copies stored just before the
    // panels, a quarter of the first panel's time went to loading them, and DTRSM('R','L','N','N', 60,2) took
    // 61 ns against 53 wherever its arrays lay.
    if (solves_real_in_a<Isa>(p)) {
      return for_each_panel<Isa>(p, [&p, &inverse, alpha]<class L>(L* x, auto) {
        const Dependence d = p.dependence();
        const T* a = p.a.stored.data();
        Index ld = p.a.stored.ld();
        solve_real<line_group<L>>(
            d, [&](Index r) VORN_INLINE_LAMBDA { return a + r * ld; },
            [&](Index) VORN_INLINE_LAMBDA { return alpha; }, inverse, x, {0, d.order});
      });
    }
    // Alpha on the tile's diagonal is loaded where it is needed; spread over a register at the start, it
    // made STRSM('R','L','T','N', 11,4) take 39 ns against 34.
    const Tile<T> tile(p, T(1), [&](Index) { return alpha; });
    for_each_panel<Isa>(p, [&]<class L>(L* x, auto) {
      solve_real<line_group<L>>(
          tile, [&](Index r) VORN_INLINE_LAMBDA { return tile.coefficients[r]; },
          [&](Index r) VORN_INLINE_LAMBDA { return tile.coefficients[r][r]; }, inverse, x, {0, tile.order});
    });
  } else {
    const Tile<T> tile(p, typename Tile<T>::Negated{p.side == Side::left || p.a.is_transposed()},
                       [&](Index) { return alpha; });
    for_each_panel<Isa>(p, [&]<class L>(L* x, auto left_over) {
      for (Index step = 0; step < tile.order; ++step) {
        Index r = tile.solved_at(step);
        Terms<L> t{x, tile.coefficients[r]};
        if (tile.left) {
          x[r] = from_left(tile, t, r, inverse[r], left_over);
        } else {
          x[r] = from_right(tile, t, r, inverse[r], left_over);
        }
      }
    });
  }
}

VORN_INSTANTIATE_REAL(solve_diagonal, Target);
VORN_INSTANTIATE_FOR(solve_diagonal, Complex64, Target);

}  // namespace vorn::blas::level3
