// The medium path's copy of a B that stands for a block of a symmetric or Hermitian square, read from its
// triangle, for each instruction set.
#include <algorithm>
#include <type_traits>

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
  const Index first_row = at % ld, first_col = at / ld, rows = b.rows(), grouped = round_down(b.cols(), pair);
  // `stored(y)` of a register of elements of the triangle, `mirror(y)` of one of elements that stand for
  // their mirrors: each element as `element_of` forms it.
  auto pack = [&](auto stored, auto mirror) VORN_INLINE_LAMBDA {
    // The triangle, fixed for the loops.
    auto in = [&](auto upper) VORN_INLINE_LAMBDA {
      for (Index j = 0; j < grouped; j += pair) {
        const Index c = first_col + j;
        Complex64* next = to + j * rows;
        // Rows above the pair's diagonal elements, and below them: across A's columns c and c + 1 where both
        // lie in the triangle, down a column where both stand for their mirrors.
        const Index above = std::clamp(c - first_row, Index{0}, rows),
                    below = std::clamp(c + pair - first_row, above, rows);
        auto across = [&](Index k) VORN_INLINE_LAMBDA {
          for (Index w = 0; w < pair; w += per)
            store(stored(load_pieces<V, 2>(as_reals(&a(first_row + k, c + w)), 2 * ld)), next + pair * k + w);
        };
        auto down = [&](Index k) VORN_INLINE_LAMBDA {
          for (Index w = 0; w < pair; w += per)
            store(mirror(load<V>(&a(c + w, first_row + k))), next + pair * k + w);
        };
        for (Index k = 0; k < above; ++k) upper ? across(k) : down(k);
        for (Index k = above; k < below; ++k)
          for (Index w = 0; w < pair; ++w) next[pair * k + w] = element_of(square, first_row + k, c + w);
        for (Index k = below; k < rows; ++k) upper ? down(k) : across(k);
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

}  // namespace vorn::blas::zgemm
