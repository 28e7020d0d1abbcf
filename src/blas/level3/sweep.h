// How the triangular kernels of all precisions go over B. They are vectorised across right-hand sides, so a
// kernel is a formula for one line of the result, written as for scalars.
#pragma once

#include <algorithm>
#include <bit>

#include "blas/level3/panel.h"
#include "blas/level3/sides.h"
#include "blas/level3/triangular.h"

namespace vorn::blas::level3 {

/// The terms of one line of the result: term k is line k of the panel times its coefficient,
/// `coefficient[k]`.
template <class L, class Coefficients = const typename L::Element*>
struct Terms {
  const L* x;
  Coefficients coefficient;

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

/// The right-hand sides of B, which lie as `side` says, for a rewrite in place.
template <Scalar T>
struct InPlace {
  Side side;
  Matrix<T> b;

  Index count() const { return count_right_hand_sides(side, b); }
  InPlace part(Range which) const { return {side, right_hand_sides(side, b, which)}; }
  template <Transfer Way, class L>
  VORN_INLINE void copy(L* panel) const {
    copy_panel<Way>(side == Side::left, b, panel);
  }
};

/// A rewrite that reads the right-hand sides of `from`, which lie as `from_side` says, and writes those of
/// `to`, which lie as `side` says. Both have the same lines and right-hand sides.
template <Scalar T>
struct Passage {
  Side from_side;
  Matrix<T> from;
  Side side;
  Matrix<T> to;

  Index count() const { return count_right_hand_sides(side, to); }
  Passage part(Range which) const {
    return {from_side, right_hand_sides(from_side, from, which), side, right_hand_sides(side, to, which)};
  }
  template <Transfer Way, class L>
  VORN_INLINE void copy(L* panel) const {
    if constexpr (Way == Transfer::into_panel) {
      copy_panel<Way>(from_side == Side::left, from, panel);
    } else {
      copy_panel<Way>(side == Side::left, to, panel);
    }
  }
};

/// Has `rewrite(panel)` replace the right-hand sides `part` with one panel of `Vectors` vectors of `Width`
/// reals.
template <Scalar T, class Isa, Index MostLines, int Vectors,
          int Width = Isa::vector_bytes / sizeof(RealOf<T>)>
VORN_INLINE void rewrite_panel(const auto& part, const auto& rewrite) {
  Lanes<T, Isa, Vectors, Width> panel[MostLines];
  part.template copy<Transfer::into_panel>(panel);
  rewrite(panel);
  part.template copy<Transfer::out_of_panel>(panel);
}

/// The same with one vector, as narrow as holds the right-hand sides and no narrower than `Narrowest` reals:
/// copying lanes that repeat the last one would cost a few right-hand sides more than their arithmetic. Each
/// lane's operations are the same at every width. The single-complex tiles keep their widths.
template <Scalar T, class Isa, Index MostLines, int Narrowest,
          int Width = Isa::vector_bytes / sizeof(RealOf<T>)>
VORN_INLINE void rewrite_narrowed(const auto& part, const auto& rewrite) {
  if constexpr (Width > Narrowest && !std::same_as<T, Complex32>)
    if (part.count() <= Width / 2)
      return rewrite_narrowed<T, Isa, MostLines, Narrowest, Width / 2>(part, rewrite);
  rewrite_panel<T, Isa, MostLines, 1, Width>(part, rewrite);
}

/// The same with a panel of `vectors`, at most `Vectors`.
template <Scalar T, class Isa, Index MostLines, int Vectors, int Narrowest>
VORN_INLINE void rewrite_fitted(const auto& part, const auto& rewrite, Index vectors) {
  if constexpr (Vectors > 1) {
    if (vectors < Vectors)
      return rewrite_fitted<T, Isa, MostLines, Vectors - 1, Narrowest>(part, rewrite, vectors);
    rewrite_panel<T, Isa, MostLines, Vectors>(part, rewrite);
  } else {
    rewrite_narrowed<T, Isa, MostLines, Narrowest>(part, rewrite);
  }
}

/// Has `rewrite(panel)` replace all of B (an `InPlace` or a `Passage`), which has at most `MostLines` lines.
/// The panels are `Vectors` wide while they are full. What is left takes a panel of the fitted width while it
/// fills one, then one of as many vectors as it needs: only the last vector of all may be part empty, and a
/// lone vector is as narrow as `rewrite_narrowed` makes it.
template <Scalar T, class Isa, Index MostLines, int Vectors = widest_panel<T>, int Narrowest = 2>
VORN_INLINE void rewrite_in_panels(const auto& b, const auto& rewrite) {
  using L = Lanes<T, Isa, Vectors>;
  constexpr int fitted = is_complex<T> ? std::min(Vectors, std::max(1, most_fitted / L::parts)) : Vectors;
  static_assert(Vectors <= 2 * fitted);
  for (auto [head, rest] : blocks(b.count(), L::count)) {
    if (head.size() < L::count) {
      constexpr Index fitted_count = fitted * L::V::lanes;
      Index vectors = ceil_div(head.size(), L::V::lanes);
      if (vectors > fitted) {
        rewrite_panel<T, Isa, MostLines, fitted>(b.part({head.first, head.first + fitted_count}), rewrite);
        head.first += fitted_count;
        vectors -= fitted;
      }
      return rewrite_fitted<T, Isa, MostLines, fitted, Narrowest>(b.part(head), rewrite, vectors);
    }
    rewrite_panel<T, Isa, MostLines, Vectors>(b.part(head), rewrite);
  }
}

template <Scalar T, class Isa, Index MostLines, int Vectors = widest_panel<T>, int Narrowest = 2>
VORN_INLINE void rewrite_in_panels(Side side, Matrix<T> b, const auto& rewrite) {
  rewrite_in_panels<T, Isa, MostLines, Vectors, Narrowest>(InPlace<T>{side, b}, rewrite);
}

/// How many lines of a panel a kernel takes side by side: as many as keep eight vectors of sums or fewer, and
/// no more than four.
template <class L>
inline constexpr int line_group = std::bit_floor(unsigned(std::clamp(8 * L::V::lanes / (L::parts * L::count),
                                                                     1, 4)));

/// The lines `first` to `first + Group - 1` of a product in place, whose line r has the coefficients
/// `coefficients(r)`. No line of a product needs another's result, so they are summed side by side, and each
/// line of the panel that they share is loaded once for all of them. Each adds its terms one at a time in
/// ascending order from zero, as it would alone.
template <int Group, bool LooksBack, class L>
VORN_INLINE void multiply_lines(const Dependence& d, const auto& coefficients, L* x, Index first) {
  const Index last = first + Group - 1;
  auto terms = [&](Index j) VORN_INLINE_LAMBDA { return Terms<L>{x, coefficients(first + j)}; };
  L total[Group];
  // A line of a group that looks back ends with terms that the others lack; one that looks ahead begins so.
  unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA {
    total[j] = LooksBack ? L::zero() : terms(j).sum({first + j, last});
  });
  for (Index k = LooksBack ? 0 : last; k < (LooksBack ? first + 1 : d.order); ++k) {
    const L line = x[k];
    unrolled<Group>([&](auto j)
                        VORN_INLINE_LAMBDA { total[j].add_product(line, coefficients(first + j)[k]); });
  }
  if (LooksBack)
    unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA {
      total[j] = terms(j).sum({first + 1, first + j + 1}, total[j]);
    });
  unrolled<Group>([&](auto j) VORN_INLINE_LAMBDA { x[first + j] = total[j]; });
}

/// The lines `lines` of a product in place, `Group` at a time in its order, and what is left over in smaller
/// groups. Each line reads only lines that no group before it has rewritten.
template <int Group, bool LooksBack, class L>
VORN_INLINE void multiply_in_groups(const Dependence& d, const auto& coefficients, L* x, Range lines) {
  Index whole = round_down(lines.size(), Group);
  if (LooksBack) {
    for (Index first = lines.end - Group; first >= lines.end - whole; first -= Group)
      multiply_lines<Group, LooksBack>(d, coefficients, x, first);
    lines.end -= whole;
  } else {
    for (Index first = lines.first; first < lines.first + whole; first += Group)
      multiply_lines<Group, LooksBack>(d, coefficients, x, first);
    lines.first += whole;
  }
  if constexpr (Group > 1)
    if (!lines.empty()) multiply_in_groups<Group / 2, LooksBack>(d, coefficients, x, lines);
}

/// A panel of a product in place: the bits of `x[r] = Terms<L>{x, coefficients(r)}.sum(d.terms(r))` for
/// each line r in the order of `d.multiplied_at`.
template <class L>
VORN_INLINE void multiply_in_place(const Dependence& d, const auto& coefficients, L* x) {
  if (d.looks_back) return multiply_in_groups<line_group<L>, true>(d, coefficients, x, {0, d.order});
  multiply_in_groups<line_group<L>, false>(d, coefficients, x, {0, d.order});
}

}  // namespace vorn::blas::level3
