// What the kernels of the triangular multiply and solve share.
//
// Both are vectorised across right-hand sides, so a kernel is a formula for one line of the result, written
// as for scalars. Real sums may be formed in any order. Complex ones have a fixed order, that of a sweep in
// blocks of four lines by two right-hand sides (A on the left) or two lines by four (A on the right): what is
// left over from such blocks is summed differently.
#pragma once

#include "blas/level3/lanes.h"
#include "blas/level3/triangular.h"

namespace vorn::blas::level3 {

/// The terms of one line of the result: term k is line k of the panel times its coefficient.
template <class L>
struct Terms {
  const L* x;
  const typename L::Element* coefficient;

  VORN_INLINE L operator()(Index k) const { return x[k] * coefficient[k]; }

  /// Adds them to `total` one at a time, in ascending order.
  VORN_INLINE L sum(Range terms, L total = L::zero(), Index step = 1) const {
    for (Index k = terms.first; k < terms.end; k += step) total.add_product(x[k], coefficient[k]);
    return total;
  }

  /// The first, third, ... terms plus the second, fourth, ..., and last of all a term without a partner.
  L two_way_sum(Range terms) const {
    Index paired = terms.first + round_down(terms.size(), 2);
    L both = sum({terms.first, paired}, L::zero(), 2) + sum({terms.first + 1, paired}, L::zero(), 2);
    return sum({paired, terms.end}, both);
  }
};

/// A diagonal block of op(A), with the coefficients of each line of the result contiguous.
template <Scalar T>
struct Tile {
  static constexpr Index group_size = 4;

  Index order;
  bool looks_back, left, transposed, unit;
  T coefficients[tile_order][tile_order];

  /// Coefficient a becomes `off_diagonal(a)`, and that on the diagonal of line r becomes `diagonal(r)`.
  Tile(const Triangular<T>& p, const auto& off_diagonal, const auto& diagonal)
      : order(p.order()),
        looks_back(p.looks_back()),
        left(p.side == Side::left),
        transposed(p.a.is_transposed()),
        unit(p.diag == Diag::unit) {
    bool conjugate = p.a.op == Op::adjoint;
    for (Index r = 0; r < order; ++r) {
      Vector<const T> stored = left == transposed ? p.a.stored.col(r) : p.a.stored.row(r);
      auto [first, end] = sources({r, r + 1});
      for (Index k = first; k < end; ++k) coefficients[r][k] = off_diagonal(conj_if(conjugate, stored[k]));
      coefficients[r][r] = diagonal(r);
    }
  }

  /// The lines outside `block` on which it depends.
  Range sources(Range block) const { return looks_back ? Range{0, block.first} : Range{block.end, order}; }

  /// All the terms of line r.
  Range terms(Index r) const { return looks_back ? Range{0, r + 1} : Range{r, order}; }

  /// On the left, the group of four that holds line r. The lines that have the fewest terms may have none.
  Range group(Index r) const {
    Index start = looks_back ? order % group_size : 0;
    if (r < start) return {};
    Index first = start + round_down(r - start, group_size);
    return first + group_size <= order ? Range{first, first + group_size} : Range{};
  }

  /// On the right, lines are paired from the last, so that line 0 may be alone.
  bool alone(Index r) const { return r == 0 && order % 2 == 1; }

  /// On the right, whether line r depends on its partner.
  bool follows_partner(Index r) const { return !alone(r) && ((order - r) % 2 == 1) == looks_back; }
  Index nearest_source(Index r) const { return looks_back ? r - 1 : r + 1; }
};

/// The right-hand sides that are left over: on the left the first, if it has no partner; on the right those
/// that make no group of four, at one end of the last run of 32.
template <Scalar T>
Range left_over(const Triangular<T>& p) {
  Index count = p.count(), ungrouped = count % Tile<T>::group_size;
  if (!is_complex<T>) return {};
  if (p.side == Side::left) return {0, count % 2};
  Index first = p.looks_back() ? count - ungrouped : round_down(count, tile_order);
  return {first, first + ungrouped};
}

/// Has `transform(panel, is_left_over)` rewrite all of B, a panel of right-hand sides at a time.
template <class Isa, Scalar T>
void for_each_panel(const Triangular<T>& p, const auto& transform) {
  using Wide = Lanes<T, Isa, is_complex<T> ? 4 : 8>;  // eight sums hide the latency of an addition
  using Narrow = Lanes<T, Isa, 1>;
  auto run = [&]<class L>(Range which, auto is_left_over) {
    for (auto [head, rest] : blocks(which, L::count)) {
      Matrix<T> b = right_hand_sides(p.side, p.b, head);
      L panel[tile_order];
      copy_panel<Direction::into_panel>(p.side == Side::left, b, panel);
      transform(panel, is_left_over);
      copy_panel<Direction::out_of_panel>(p.side == Side::left, b, panel);
    }
  };
  Range odd = left_over(p);
  for (auto [first, end] : {Range{0, odd.first}, Range{odd.end, p.count()}}) {
    Index remainder = (end - first) % Wide::count;
    Index split = remainder > 2 * Narrow::count ? end : end - remainder;
    run.template operator()<Wide>({first, split}, std::false_type{});
    run.template operator()<Narrow>({split, end}, std::false_type{});
  }
  if constexpr (is_complex<T>) run.template operator()<Narrow>(odd, std::true_type{});
}

}  // namespace vorn::blas::level3
