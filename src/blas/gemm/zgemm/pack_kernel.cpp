// The medium path's copies of A and B, for each instruction set: pairs of lines of an operand, and a B that
// stands for a block of a symmetric or Hermitian square, read from its triangle.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "blas/gemm/zgemm/medium_kernel.h"
#include "blas/gemm/zgemm/pack.h"
#include "blas/gemm/zgemm/small_kernel.h"
#include "frame/elements.h"
#include "frame/interleave.h"

namespace vorn::blas::zgemm {
namespace {

/// The conjugates of the complex numbers in `y`, each imaginary part's sign turned as its negation turns it:
/// one exclusive or, where the negation of all lanes and a blend of the odd ones took two operations and a
/// second load (`ZGEMM('N','C', 8,101,5, ...)` spent a ninth of its time in the copy of B).
template <class W>
VORN_INLINE W conjugates(W y) {
  using Bits [[gnu::vector_size(sizeof(y.raw))]] = std::int64_t;
  const Bits odd_signs = (Bits)alternate(W::zero(), W::splat(-0.0)).raw;
  return W{(typename W::Raw)((Bits)y.raw ^ odd_signs)};
}

}  // namespace

template <class Isa>
void pack_pairs(Matrix<const Complex64> from, bool rows, Scaling scaling, Tail tail, Complex64* to) {
  using V = Vec<double, Target>;
  using One = Vec<double, Target, 2>;
  constexpr bool wide = V::lanes == 4;
  // Lines are rows or columns of `from`; steps go along them.
  const Index count = rows ? from.rows() : from.cols(), length = rows ? from.cols() : from.rows();
  const Index line = rows ? 1 : from.ld(), step = rows ? from.ld() : 1, grouped = round_down(count, pair);
  auto at = [&](Index i, Index k) VORN_INLINE_LAMBDA { return from.data() + i * line + k * step; };
  // Each element as the scalar product forms it: conjugated first, then alpha times it.
  auto pack = [&](auto conjugate, auto scale) VORN_INLINE_LAMBDA {
    auto scaled = [&]<class W>(W y) VORN_INLINE_LAMBDA {
      if constexpr (decltype(conjugate)::value) y = conjugates(y);
      if constexpr (decltype(scale)::value) y = times(scaling.alpha, y);
      return y;
    };
    auto one = [&](Index i, Index k, Complex64* place)
                   VORN_INLINE_LAMBDA { store(scaled(load<One>(at(i, k))), place); };
    auto pair_at = [&](Index i, Index k) VORN_INLINE_LAMBDA { return to + i * length + pair * k; };
    if (rows) {
      // Both lines of a step lie side by side. So few steps at a time that the processor follows each
      // column, and enough to write whole cache lines.
      constexpr Index steps_at_once = 8;
      for (auto [ks, rest] : blocks(length, steps_at_once))
        for (Index i = 0; i < grouped; i += pair)
          for (Index k = ks.first; k < ks.end; ++k) {
            if constexpr (wide) {
              store(scaled(load<V>(at(i, k))), pair_at(i, k));
            } else {
              for (Index w = 0; w < pair; ++w) one(i + w, k, pair_at(i, k) + w);
            }
          }
    } else {
      for (Index i = 0; i < grouped; i += pair) {
        Index k = 0;
        if constexpr (wide) {
          // Two steps of each line, turned into a step of both lines each.
          for (; k + pair <= length; k += pair) {
            V first = load<V>(at(i, k)), second = load<V>(at(i + 1, k));
            store(scaled(interleave<0, 4, 2>(first, second)), pair_at(i, k));
            store(scaled(interleave<1, 4, 2>(first, second)), pair_at(i, k + 1));
          }
        }
        for (; k < length; ++k)
          for (Index w = 0; w < pair; ++w) one(i + w, k, pair_at(i, k) + w);
      }
    }
    if (grouped == count) return;
    Complex64* last = to + grouped * length;
    for (Index k = 0; k < length; ++k) {
      if (tail == Tail::compact) {
        one(grouped, k, last + k);
      } else {
        one(grouped, k, last + pair * k);
        store(One::zero(), last + pair * k + 1);
      }
    }
  };
  const bool scale = !(scaling.alpha == 1.0);
  if (scaling.conjugate) {
    scale ? pack(std::true_type{}, std::true_type{}) : pack(std::true_type{}, std::false_type{});
  } else {
    scale ? pack(std::false_type{}, std::true_type{}) : pack(std::false_type{}, std::false_type{});
  }
}
VORN_INSTANTIATE_FOR(pack_pairs, Target);

template <class Isa>
void pack_b_from_triangle(Matrix<const Complex64> b, const Triangle& square, Complex64* to) {
  using V = Vec<double, Target>;
  constexpr Index per = V::lanes / 2;
  const Matrix<const Complex64> a = square.a;
  const Index at = b.data() - a.data(), ld = a.ld();
  constexpr Index pairs_at_once = 4;
  const Index first_row = at % ld, first_col = at / ld, rows = b.rows(), grouped = round_down(b.cols(), pair);
  // `stored(y)` of a register of elements of the triangle, `mirror(y)` of one of elements that stand for
  // their mirrors: each element as `element_of` forms it.
  auto pack = [&](auto stored, auto mirror) VORN_INLINE_LAMBDA {
    // The triangle, fixed for the loops. The rows of pair `j` above its diagonal elements, and below them.
    auto in = [&](auto upper) VORN_INLINE_LAMBDA {
      auto above = [&](Index j)
                       VORN_INLINE_LAMBDA { return std::clamp(first_col + j - first_row, Index{0}, rows); };
      auto below = [&](Index j) VORN_INLINE_LAMBDA {
        return std::clamp(first_col + j + pair - first_row, above(j), rows);
      };
      // Across A's columns of pair `j` where both lie in the triangle, down a column where both stand for
      // their mirrors.
      auto across = [&](Index j, Index k) VORN_INLINE_LAMBDA {
        for (Index w = 0; w < pair; w += per)
          store(stored(load_pieces<V, 2>(as_reals(&a(first_row + k, first_col + j + w)), 2 * ld)),
                to + j * rows + pair * k + w);
      };
      auto down = [&](Index j, Index k) VORN_INLINE_LAMBDA {
        for (Index w = 0; w < pair; w += per)
          store(mirror(load<V>(&a(first_col + j + w, first_row + k))), to + j * rows + pair * k + w);
      };
      for (Index j = 0; j < grouped; j += pair) {
        const Index from = upper ? 0 : below(j), end = upper ? above(j) : rows;
        for (Index k = from; k < end; ++k) across(j, k);
        for (Index k = above(j); k < below(j); ++k)
          for (Index w = 0; w < pair; ++w)
            to[j * rows + pair * k + w] = element_of(square, first_row + k, first_col + j + w);
      }
      // The mirrors, down A's columns: a few pairs at once in the rows where all of them stand for their
      // mirrors, each pair by a load of its own, so that each line of a column is read once and each load
      // steps down the rows by one stride; beside the diagonal a pair at a time. A pair at a time throughout,
      // columns a power of two apart met in one set of the cache, and each line was read again for its next
      // pair.
      auto downs = [&](Index group, Index k) VORN_INLINE_LAMBDA {
        [&]<Index... p>(std::integer_sequence<Index, p...>) VORN_INLINE_LAMBDA {
          (down(group + p * pair, k), ...);
        }
        (std::make_integer_sequence<Index, pairs_at_once>{});
      };
      for (Index group = 0; group < grouped; group += pairs_at_once * pair) {
        const Index last = group + (pairs_at_once - 1) * pair;
        const bool whole = last < grouped;
        // The rows where every pair of the group stands for its mirror.
        const Index from = upper ? (whole ? below(last) : rows) : 0,
                    end = upper ? rows : (whole ? above(group) : 0);
        // Each pair's rows beside them.
        for (Index j = group; j < std::min(grouped, last + pair); j += pair)
          for (Index k = upper ? below(j) : end; k < (upper ? from : above(j)); ++k) down(j, k);
        for (Index k = from; k < end; ++k) downs(group, k);
      }
    };
    square.uplo == Uplo::upper ? in(std::true_type{}) : in(std::false_type{});
  };
  if (square.hermitian) {
    pack([](V y) VORN_INLINE_LAMBDA { return y; }, [](V y) VORN_INLINE_LAMBDA { return alternate(y, -y); });
  } else {
    // scale·y: Re scale·Re y - Im scale·Im y, and Re scale·Im y + Im scale·Re y.
    const V re = V::splat(square.scale.re), im = V::splat(square.scale.im);
    auto scaled = [=](V y) VORN_INLINE_LAMBDA { return sub_add(re * y, im * swap_pairs(y)); };
    pack(scaled, scaled);
  }
  // An odd last column by itself.
  for (Index k = 0; grouped < b.cols() && k < rows; ++k)
    to[grouped * rows + k] = element_of(square, first_row + k, first_col + grouped);
}
VORN_INSTANTIATE_FOR(pack_b_from_triangle, Target);

namespace {

/// Columns of at most this many elements are scaled each in one stretch of code, with the operations of the
/// runs below: over the runs of a column, its loop cost more than its products (`ZHEMM('L','U', 5,12, ...)`
/// 748 instructions for alpha·B of 60 elements).
constexpr int most_straight_rows = 12;

/// alpha·x, or alpha·conj(x), down each column of `Rows` elements, into `to` as x lies.
template <int Rows, bool Conjugate>
VORN_INLINE void scale_straight(Complex64 alpha, Matrix<const Complex64> x, Matrix<Complex64> to) {
  const Complex64* from = x.data();
  Complex64* out = to.data();
  const Index cols = x.cols(), from_ld = x.ld(), to_ld = to.ld();
  constexpr int per = per_register<Complex64, Target>, whole = Rows / per;
  auto run = [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
    V y = load<V>(from + i);
    if constexpr (Conjugate) y = alternate(y, -y);
    store(times(alpha, y), out + i);
  };
  for (Index j = 0; j < cols; ++j, from += from_ld, out += to_ld) {
    unrolled<whole>([&](auto r) VORN_INLINE_LAMBDA { run(r * per, Elements<Complex64, Target, per>{}); });
    if constexpr (Rows % per != 0) for_each_run<Complex64, Target, per / 2>(whole * per, Rows, run);
  }
}

}  // namespace

template <class Isa>
void scale_into(Complex64 alpha, const Operand<Complex64>& from, const Matrix<Complex64>& to) {
  const Matrix<const Complex64> x = from.stored;
  if (!from.is_transposed() && x.rows() <= most_straight_rows) {
    const bool conjugate = from.op == Op::adjoint;
    auto straight = [&]<int Rows>(std::integral_constant<int, Rows>) VORN_INLINE_LAMBDA {
      conjugate ? scale_straight<Rows, true>(alpha, x, to) : scale_straight<Rows, false>(alpha, x, to);
    };
    switch (x.rows()) {
      case 1: return straight(std::integral_constant<int, 1>{});
      case 2: return straight(std::integral_constant<int, 2>{});
      case 3: return straight(std::integral_constant<int, 3>{});
      case 4: return straight(std::integral_constant<int, 4>{});
      case 5: return straight(std::integral_constant<int, 5>{});
      case 6: return straight(std::integral_constant<int, 6>{});
      case 7: return straight(std::integral_constant<int, 7>{});
      case 8: return straight(std::integral_constant<int, 8>{});
      case 9: return straight(std::integral_constant<int, 9>{});
      case 10: return straight(std::integral_constant<int, 10>{});
      case 11: return straight(std::integral_constant<int, 11>{});
      case 12: return straight(std::integral_constant<int, 12>{});
      default: return;
    }
  }
  // The loops take their fields from copies: a store through the caller's view might change the view itself,
  // as far as the compiler knows, and would have it read again at every step.
  const Matrix<Complex64> out{to.data(), to.rows(), to.cols(), to.ld()};
  auto scaled = [&](auto conjugate, auto transposed) VORN_INLINE_LAMBDA {
    for (Index j = 0; j < x.cols(); ++j)
      for_each_run<Complex64, Target>(0, x.rows(), [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
        V y = load<V>(&x(i, j));
        if constexpr (decltype(conjugate)::value) y = conjugates(y);
        y = times(alpha, y);
        if constexpr (!decltype(transposed)::value) return store(y, &out(i, j));
        // Each element to its place across a row.
        unrolled<V::lanes / 2>([&](auto e) VORN_INLINE_LAMBDA {
          using One = Vec<double, Target, 2>;
          store(One{__builtin_shufflevector(y.raw, y.raw, 2 * e, 2 * e + 1)}, &out(j, i + e));
        });
      });
  };
  if (!from.is_transposed()) return scaled(std::false_type{}, std::false_type{});
  from.op == Op::adjoint ? scaled(std::true_type{}, std::true_type{})
                         : scaled(std::false_type{}, std::true_type{});
}
VORN_INSTANTIATE_FOR(scale_into, Target);

}  // namespace vorn::blas::zgemm
