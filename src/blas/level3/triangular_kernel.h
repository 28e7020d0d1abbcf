// What the kernels of the triangular multiply and solve share, in the real precisions and in double complex.
//
// Real sums may be formed in any order. Complex ones have a fixed order, that of a sweep in blocks of four
// lines by two right-hand sides (A on the left) or two lines by four (A on the right): what is left over from
// such blocks is summed differently.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "blas/level3/sweep.h"
#include "blas/level3/triangular.h"

namespace vorn::blas::level3 {

/// A diagonal block of op(A), with the coefficients of each line of the result contiguous.
template <Scalar T>
struct Tile : Dependence {
  static constexpr Index group_size = 4;

  bool left, transposed, unit;
  /// Line r's coefficients, `coefficients[r][k]` for its terms k.
  T coefficients[kernel_order][kernel_order];
  /// Where the tile is A as it lies, the first of its columns and their spacing.
  const T* in_a = nullptr;
  Index spacing = 0;

  /// From the right without transposition, column r of A holds the coefficients of line r, its diagonal
  /// element among them, as they lie. A kernel that takes them unchanged reads them there.
  static bool lies_in_a(const Triangular<T>& p) { return p.side == Side::right && !p.a.is_transposed(); }
  struct InA {};
  Tile(const Triangular<T>& p, InA)
      : Dependence(p.dependence()),
        left(false),
        transposed(false),
        unit(p.diag == Diag::unit),
        in_a(p.a.stored.data()),
        spacing(p.a.stored.ld()) {}

  /// The coefficients of op(A), negated where `value` holds: a complex solve's tile off its diagonal.
  struct Negated {
    bool value;
  };

  /// Coefficient a becomes `off_diagonal(a)`, or `off_diagonal(conj(a))` if A is conjugated, and that on the
  /// diagonal of line r becomes `diagonal(r)`. The coefficients are read down the columns of A, and whether
  /// they are conjugated is settled once. A conjugate and a negation change only the signs of the parts, so
  /// a complex coefficient that is `Negated` is its element with its sign bits changed by one exclusive or
  /// over both parts: formed part by part, with two loads and a shuffle each, the copy took 2.6 times as long
  /// (`ZTRSM('L','L','C','U', 30,12, ...)` 1.52 µs against 1.34, 270 ns of it in the copy against 100).
  Tile(const Triangular<T>& p, const auto& off_diagonal, const auto& diagonal)
      : Dependence(p.dependence()),
        left(p.side == Side::left),
        transposed(p.a.is_transposed()),
        unit(p.diag == Diag::unit) {
    bool conjugated = p.a.op == Op::adjoint;
    if constexpr (std::same_as<std::remove_cvref_t<decltype(off_diagonal)>, Negated>) {
      using Part = std::conditional_t<is_single<RealOf<T>>, std::uint32_t, std::uint64_t>;
      using Bits [[gnu::vector_size(sizeof(T))]] = Part;
      constexpr Part sign = Part(1) << (8 * sizeof(Part) - 1);
      bool negated = off_diagonal.value;
      const Bits change = {negated ? sign : 0, negated != conjugated ? sign : 0};
      fill_down_columns(
          p, [change](T a) VORN_INLINE_LAMBDA { return std::bit_cast<T>(std::bit_cast<Bits>(a) ^ change); });
    } else {
      auto fill = [&]<bool conjugate>(std::bool_constant<conjugate>) {
        fill_down_columns(p, [&](T a) VORN_INLINE_LAMBDA { return off_diagonal(conj_if(conjugate, a)); });
      };
      conjugated ? fill(std::true_type{}) : fill(std::false_type{});
    }
    for (Index r = 0; r < order; ++r) coefficients[r][r] = diagonal(r);
  }

  /// A real tile: coefficient a becomes factor·a, which is a itself where the factor is 1 and -a where it is
  /// -1, and that on the diagonal of line r becomes `diagonal(r)`. The coefficients are read down the columns
  /// of A, so that the copy of each is a few instructions.
  Tile(const Triangular<T>& p, T factor, const auto& diagonal) requires(!is_complex<T>)
      : Dependence(p.dependence()),
        left(p.side == Side::left),
        transposed(p.a.is_transposed()),
        unit(p.diag == Diag::unit) {
    fill_down_columns(p, [factor](T a) VORN_INLINE_LAMBDA { return factor * a; });
    for (Index r = 0; r < order; ++r) coefficients[r][r] = diagonal(r);
  }

  /// Sets the coefficients off the diagonal to `changed(a)` for their elements a of A, read down its columns.
  VORN_INLINE void fill_down_columns(const Triangular<T>& p, const auto& changed) {
    const T* a = p.a.stored.data();
    Index ld = p.a.stored.ld();
    if (left == transposed) {
      // The coefficients of a line lie down a column.
      for (Index r = 0; r < order; ++r) {
        auto [first, end] = sources(r);
        const T* column = a + r * ld;
        T* line = coefficients[r];
        for (Index k = first; k < end; ++k) line[k] = changed(column[k]);
      }
    } else {
      // Column k holds coefficient k of the lines whose sources it is.
      for (Index k = 0; k < order; ++k) {
        Range lines = looks_back ? Range{k + 1, order} : Range{0, k};
        const T* column = a + k * ld;
        for (Index r = lines.first; r < lines.end; ++r) coefficients[r][k] = changed(column[r]);
      }
    }
  }

  /// On the left, the group of four that holds line r. The lines that have the fewest terms may have none.
  static Range group(const Dependence& d, Index r) {
    Index start = d.looks_back ? d.order % group_size : 0;
    if (r < start) return {};
    Index first = start + round_down(r - start, group_size);
    return first + group_size <= d.order ? Range{first, first + group_size} : Range{};
  }
  Range group(Index r) const { return group(*this, r); }

  /// On the right, lines are paired from the last, so that line 0 may be alone.
  bool alone(Index r) const { return r == 0 && order % 2 == 1; }

  /// On the right, whether line r depends on its partner.
  bool follows_partner(Index r) const { return !alone(r) && ((order - r) % 2 == 1) == looks_back; }
  Index nearest_source(Index r) const { return looks_back ? r - 1 : r + 1; }
};

/// The complex right-hand sides that are left over: on the left the first, if it has no partner; on the right
/// those that make no group of four, at one end of the last run of 32.
template <Scalar T>
VORN_INLINE Range left_over(const Triangular<T>& p) {
  Index count = p.count(), ungrouped = count % Tile<T>::group_size;
  if (p.side == Side::left) return {0, count % 2};
  Index first = p.looks_back() ? count - ungrouped : round_down(count, kernel_order);
  return {first, first + ungrouped};
}

/// Has `rewrite(panel)` replace the `Count` columns of `b` with one panel of `Pairs`, whose line k is row k.
template <class Isa, int Count>
VORN_INLINE void rewrite_in_pairs(Matrix<Complex64> b, const auto& rewrite) {
  using P = Pairs<Isa, Count>;
  using V = typename P::V;
  P panel[kernel_order];
  auto at = [&](Index k, Index j) VORN_INLINE_LAMBDA { return as_reals(&b(k, j)); };
  for (Index k = 0; k < b.rows(); ++k) {
    if constexpr (Count == 1) {
      panel[k].v = V::load(at(k, 0));
    } else {
      panel[k].v = joined<V>(V::Half::load(at(k, 0)), V::Half::load(at(k, 1)));
    }
  }
  rewrite(panel);
  for (Index k = 0; k < b.rows(); ++k) {
    if constexpr (Count == 1) {
      panel[k].v.store(at(k, 0));
    } else {
      half<0>(panel[k].v).store(at(k, 0));
      half<1>(panel[k].v).store(at(k, 1));
    }
  }
}

/// Has `rewrite(panel, is_left_over)` rewrite the one to `most_in_pairs` double-complex right-hand sides of a
/// call from the left in panels of `Pairs`, the one left over (`odd`) alone and the others together. It is
/// kept out of line: inlined, it slows the wide panels of `for_each_panel`.
template <class Isa>
[[gnu::noinline]] void rewrite_few_in_pairs(const Triangular<Complex64>& p, Range odd, const auto& rewrite) {
  Index count = p.count();
  if (!odd.empty()) rewrite_in_pairs<Isa, 1>(p.b(all, odd), [&](auto* x) { rewrite(x, std::true_type{}); });
  if constexpr (most_in_pairs<Isa> == 3)
    if (count > odd.end)
      rewrite_in_pairs<Isa, 2>(p.b(all, {odd.end, count}), [&](auto* x) { rewrite(x, std::false_type{}); });
}

/// Has `rewrite(panel, is_left_over)` rewrite all of B, a panel of right-hand sides at a time. A lone vector
/// of grouped ones is no narrower than `Narrowest` reals; the complex ones left over are as narrow as they
/// go. `BySide` gives each side's complex copies code of their own, so that a call runs the lines of its
/// side alone: the multiply's short calls ran faster so, and the solve's slower.
template <class Isa, int Narrowest = 2, bool BySide = false, Scalar T>
void for_each_panel(const Triangular<T>& p, const auto& rewrite) {
  auto rewrite_grouped = [&](auto* x) { rewrite(x, std::false_type{}); };
  if constexpr (is_complex<T>) {
    Range odd = left_over(p);
    if constexpr (std::same_as<T, Complex64>)
      if (p.side == Side::left && p.count() <= most_in_pairs<Isa>)
        return rewrite_few_in_pairs<Isa>(p, odd, rewrite);
    auto on = [&](Side side) VORN_INLINE_LAMBDA {
      auto of_b = [&](Range which) { return right_hand_sides(side, p.b, which); };
      for (Range grouped : {Range{0, odd.first}, Range{odd.end, p.count()}})
        rewrite_in_panels<T, Isa, kernel_order, widest_panel<T>, Narrowest>(side, of_b(grouped),
                                                                            rewrite_grouped);
      rewrite_in_panels<T, Isa, kernel_order, 1>(side, of_b(odd),
                                                 [&](auto* x) { rewrite(x, std::true_type{}); });
    };
    if constexpr (BySide) {
      p.side == Side::left ? on(Side::left) : on(Side::right);
    } else {
      on(p.side);
    }
  } else {
    rewrite_in_panels<T, Isa, kernel_order, widest_panel<T>, Narrowest>(p.side, p.b, rewrite_grouped);
  }
}

}  // namespace vorn::blas::level3
