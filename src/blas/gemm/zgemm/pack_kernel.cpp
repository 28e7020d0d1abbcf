// The medium path's copy of a B that stands for a block of a symmetric or Hermitian square, read from its
// triangle, for each instruction set.
#include <algorithm>
#include <type_traits>
#include <utility>

#include "blas/gemm/zgemm/medium_kernel.h"
#include "blas/gemm/zgemm/pack.h"
#include "blas/gemm/zgemm/small_kernel.h"
#include "frame/elements.h"

namespace vorn::blas::zgemm {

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

template <class Isa>
void scale_into(Complex64 alpha, const Operand<Complex64>& from, Matrix<Complex64> to) {
  const Matrix<const Complex64> x = from.stored;
  auto scaled = [&](auto conjugate) VORN_INLINE_LAMBDA {
    for (Index j = 0; j < x.cols(); ++j)
      for_each_run<Complex64, Target>(0, x.rows(), [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
        V y = load<V>(&x(i, j));
        if constexpr (decltype(conjugate)::value) y = alternate(y, -y);
        y = times(alpha, y);
        if (!from.is_transposed()) return store(y, &to(i, j));
        // Each element to its place across a row.
        unrolled<V::lanes / 2>([&](auto e) VORN_INLINE_LAMBDA {
          using One = Vec<double, Target, 2>;
          store(One{__builtin_shufflevector(y.raw, y.raw, 2 * e, 2 * e + 1)}, &to(j, i + e));
        });
      });
  };
  from.op == Op::adjoint ? scaled(std::true_type{}) : scaled(std::false_type{});
}
VORN_INSTANTIATE_FOR(scale_into, Target);

}  // namespace vorn::blas::zgemm
