// The factors of a real product by a symmetric A, packed from its stored triangle a block of lines at a time.
#pragma once

#include <array>

#include "frame/interleave.h"
#include "frame/simd.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// For `shuffle`: lane l of the first vector below lane `End`, of the second from it on.
template <int End, int Lanes>
constexpr int lane_of_first_below(int lane) {
  return lane < End ? lane : Lanes + lane;
}

/// Packs alpha·A(k, j) for the `Vectors` registers of `V` of lines j from `first`, and every step k of A's
/// order, into `factors`: step k's registers side by side from `factors + k · width`. A being symmetric, line
/// j is column j as much as row j. Of the lines of one register, what lies in a column of A that crosses them
/// all is read down it; what lies along rows of A is read down the columns, a square at a time, and turned in
/// registers; the square on the diagonal an element at a time.
template <Simd V, int Vectors, Real T>
VORN_INLINE void pack_factors(Uplo uplo, T alpha, Matrix<const T> a, Index first, T* factors) {
  constexpr int lanes = V::lanes, width = Vectors * lanes;
  const Index order = a.rows(), last = first + width;
  const bool upper = uplo == Uplo::upper;
  const V scale = V::splat(alpha);
  // The columns of A that cross the whole block, each read down all of its lines at once: one register at a
  // time, lines of A far apart evicted each other before the next register came to them.
  for (Index k = upper ? last : 0; k < (upper ? order : first); ++k)
    unrolled<Vectors>([&](auto v) VORN_INLINE_LAMBDA {
      (scale * V::load(&a(first + v * lanes, k))).store(factors + k * width + v * lanes);
    });
  unrolled<Vectors>([&](auto v) VORN_INLINE_LAMBDA {
    const Index left = first + v * lanes, right = left + lanes;
    T* to = factors + v * lanes;
    auto across = [&](Index k, Index end) VORN_INLINE_LAMBDA {
      for (; k < end; ++k) (scale * V::load(&a(left, k))).store(to + k * width);
    };
    auto along = [&](Index k, Index end) VORN_INLINE_LAMBDA {
      if constexpr (lanes > 1)
        for (; k + lanes <= end; k += lanes) {
          std::array<V, lanes> square;
          unrolled<lanes>([&](auto w) VORN_INLINE_LAMBDA { square[w] = V::load(&a(k, left + w)); });
          square = transposed_squares(square);
          unrolled<lanes>([&](auto s)
                              VORN_INLINE_LAMBDA { (scale * square[s]).store(to + (k + s) * width); });
        }
      for (; k < end; ++k)
        for (int w = 0; w < lanes; ++w) to[k * width + w] = alpha * a(k, left + w);
    };
    if (upper) {
      along(0, left);
      across(right, last);
    } else {
      across(first, left);
      along(right, order);
    }
    // The square on the diagonal, its columns read as they lie and turned: step s of line w is the turned
    // square's where (s, w) lies in the stored triangle, else column s's, chosen lane by lane, so that the
    // elements outside the triangle are read but never used.
    if constexpr (lanes > 1) {
      std::array<V, lanes> column;
      unrolled<lanes>([&](auto w) VORN_INLINE_LAMBDA { column[w] = V::load(&a(left, left + w)); });
      const std::array<V, lanes> turned = transposed_squares(column);
      unrolled<lanes>([&](auto s) VORN_INLINE_LAMBDA {
        constexpr int step = decltype(s)::value;
        const V line = upper ? shuffle<lane_of_first_below<step, lanes>>(column[s], turned[s])
                             : shuffle<lane_of_first_below<step + 1, lanes>>(turned[s], column[s]);
        (scale * line).store(to + (left + s) * width);
      });
    } else {
      to[left * width] = alpha * a(left, left);
    }
  });
}

/// Calls `kernel.template block<V, Vectors>(first)` over the lines from `first` to `order`: blocks of
/// `most_vectors` registers of `V`, then one of the whole registers left, then narrower ones down to one
/// element.
inline constexpr int most_vectors = 4;
template <Simd V, class Kernel>
void in_register_blocks(const Kernel& kernel, Index first, Index order) {
  constexpr int lanes = V::lanes;
  for (; first + most_vectors * lanes <= order; first += most_vectors * lanes)
    kernel.template block<V, most_vectors>(first);
  const Index whole = (order - first) / lanes;
  static_assert(most_vectors == 4);
  if (whole == 3) kernel.template block<V, 3>(first);
  if (whole == 2) kernel.template block<V, 2>(first);
  if (whole == 1) kernel.template block<V, 1>(first);
  first += whole * lanes;
  if constexpr (lanes > 1)
    if (first < order) in_register_blocks<typename V::Half>(kernel, first, order);
}

}  // namespace vorn::blas::level3
