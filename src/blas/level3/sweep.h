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

/// Has `rewrite(panel)` replace all of B, which has at most `MostLines` lines. The panels are `Vectors` wide
/// while they are full, then narrower: only the last, of a single vector, may be part empty.
template <Scalar T, class Isa, Index MostLines, int Vectors = widest_panel<T>>
VORN_INLINE void rewrite_in_panels(Side side, Matrix<T> b, const auto& rewrite) {
  using L = Lanes<T, Isa, Vectors>;
  for (auto [head, rest] : blocks(count_right_hand_sides(side, b), L::count)) {
    Matrix<T> part = right_hand_sides(side, b, head);
    if constexpr (Vectors > 1) {
      if (head.size() < L::count)
        return rewrite_in_panels<T, Isa, MostLines, Vectors / 2>(side, part, rewrite);
    }
    L panel[MostLines];
    copy_panel<Transfer::into_panel>(side == Side::left, part, panel);
    rewrite(panel);
    copy_panel<Transfer::out_of_panel>(side == Side::left, part, panel);
  }
}

}  // namespace vorn::blas::level3
