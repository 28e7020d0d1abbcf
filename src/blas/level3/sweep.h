// How the triangular kernels of all precisions go over B. They are vectorised across right-hand sides, so a
// kernel is a formula for one line of the result, written as for scalars.
#pragma once

#include "blas/level3/panel.h"
#include "blas/level3/sides.h"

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

/// Eight vectors of sums hide the latency of an addition.
template <Scalar T>
inline constexpr int widest_panel = is_complex<T> ? 4 : 8;

/// What is left after the full panels goes to panels of as many vectors as it needs, not a power of two, up
/// to this many vectors of sums in complex elements, and to one vector fewer than a full panel in real ones:
/// one such panel takes less time than the two or three narrower ones that would fill it, whose chains of
/// additions would each wait on their latency (a real solve whose lines depend on those after them is one
/// chain a panel), and it makes fewer copies.
inline constexpr int most_fitted = 4;

/// Has `rewrite(panel)` replace the right-hand sides `part` with one panel of `Vectors` vectors.
template <Scalar T, class Isa, Index MostLines, int Vectors>
VORN_INLINE void rewrite_panel(Side side, Matrix<T> part, const auto& rewrite) {
  Lanes<T, Isa, Vectors> panel[MostLines];
  copy_panel<Transfer::into_panel>(side == Side::left, part, panel);
  rewrite(panel);
  copy_panel<Transfer::out_of_panel>(side == Side::left, part, panel);
}

/// The same with a panel of `vectors`, at most `Vectors`.
template <Scalar T, class Isa, Index MostLines, int Vectors>
VORN_INLINE void rewrite_fitted(Side side, Matrix<T> part, const auto& rewrite, Index vectors) {
  if constexpr (Vectors > 1)
    if (vectors < Vectors)
      return rewrite_fitted<T, Isa, MostLines, Vectors - 1>(side, part, rewrite, vectors);
  rewrite_panel<T, Isa, MostLines, Vectors>(side, part, rewrite);
}

/// Has `rewrite(panel)` replace all of B, which has at most `MostLines` lines. The panels are `Vectors` wide
/// while they are full. What is left takes a panel of the fitted width while it fills one, then one of as
/// many vectors as it needs: only the last vector of all may be part empty.
template <Scalar T, class Isa, Index MostLines, int Vectors = widest_panel<T>>
VORN_INLINE void rewrite_in_panels(Side side, Matrix<T> b, const auto& rewrite) {
  using L = Lanes<T, Isa, Vectors>;
  constexpr int fitted = is_complex<T> ? std::min(Vectors, std::max(1, most_fitted / L::parts)) : Vectors;
  static_assert(Vectors <= 2 * fitted);
  for (auto [head, rest] : blocks(count_right_hand_sides(side, b), L::count)) {
    if (head.size() < L::count) {
      constexpr Index fitted_count = fitted * L::V::lanes;
      Index vectors = ceil_div(head.size(), L::V::lanes);
      if (vectors > fitted) {
        rewrite_panel<T, Isa, MostLines, fitted>(
            side, right_hand_sides(side, b, {head.first, head.first + fitted_count}), rewrite);
        head.first += fitted_count;
        vectors -= fitted;
      }
      return rewrite_fitted<T, Isa, MostLines, fitted>(side, right_hand_sides(side, b, head), rewrite,
                                                       vectors);
    }
    rewrite_panel<T, Isa, MostLines, Vectors>(side, right_hand_sides(side, b, head), rewrite);
  }
}

}  // namespace vorn::blas::level3
