// The copies that feed the diagonal kernels.
//
// A panel is an array of Lanes, with a column or a row of a matrix running down each lane. Lanes beyond the
// matrix repeat its last column or row: unlike zeros, they raise no exception that it would not.
#pragma once

#include <array>

#include "blas/level3/lanes.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

enum class Transfer { into_panel, out_of_panel };

/// The vector whose lanes are those of `low` followed by those of `high`.
template <Simd V>
VORN_INLINE V joined(typename V::Half low, typename V::Half high) {
  return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
    return V{__builtin_shufflevector(low.raw, high.raw, I...)};
  }
  (std::make_integer_sequence<int, V::lanes>{});
}

/// Columns run down the lanes of the panel. Each step transposes squares of 128 bits, in pairs where the
/// vectors are twice as wide: a pair takes two runs of columns into the two halves of the panel's lines.
/// Only the first `lanes` lanes, a multiple of a vector's, are copied; the others are left as they were.
/// It is inlined: called apart, a copy of a small panel cost a small solve from the left half its time.
template <Transfer Way, class L, class T>
VORN_INLINE void copy_columns(Matrix<T> a, L* panel, Index lanes = L::count) {
  using V = typename L::V;
  constexpr bool paired = V::lanes > L::Narrow::lanes;
  using Square = std::conditional_t<paired, typename V::Half, V>;
  constexpr int n = Square::lanes, width = paired ? 2 * n : n;
  static_assert(width == V::lanes);
  Index length = a.rows() * L::parts;
  for (Index lane = 0; lane < lanes; lane += width) {
    std::array<decltype(as_reals(a.data())), width> column;
    unrolled<width>([&](auto i) { column[i] = as_reals(&a(0, min(lane + i, a.cols() - 1))); });
    Index k = 0;
    auto in_panel = [&](int i) VORN_INLINE_LAMBDA { return panel->reals() + (k + i) * L::count + lane; };
    for (; k + n <= length; k += n) {
      std::array<V, n> lines;
      if constexpr (Way == Transfer::into_panel) {
        unrolled<n>([&](auto i) VORN_INLINE_LAMBDA {
          if constexpr (paired) {
            lines[i] = joined<V>(Square::load(column[i] + k), Square::load(column[n + i] + k));
          } else {
            lines[i] = V::load(column[i] + k);
          }
        });
        lines = transposed_squares(lines);
        unrolled<n>([&](auto i) VORN_INLINE_LAMBDA { lines[i].store(in_panel(i)); });
      } else {
        unrolled<n>([&](auto i) VORN_INLINE_LAMBDA { lines[i] = V::load(in_panel(i)); });
        lines = transposed_squares(lines);
        unrolled<n>([&](auto i) VORN_INLINE_LAMBDA {
          if constexpr (paired) {
            half<0>(lines[i]).store(column[i] + k);
            half<1>(lines[i]).store(column[n + i] + k);
          } else {
            lines[i].store(column[i] + k);
          }
        });
      }
    }
    for (; k < length; ++k)
      for (int i = 0; i < width; ++i) {
        if constexpr (Way == Transfer::into_panel) {
          in_panel(0)[i] = column[i][k];
        } else {
          column[i][k] = in_panel(0)[i];
        }
      }
  }
}

/// The vector of the `count` elements at `from`, at least one and fewer than a vector, with the last repeated
/// in the lanes beyond them: loaded a half, a quarter, ... at a time, and joined in registers.
template <Simd V, class R>
VORN_INLINE V load_first(Index count, const R* from) {
  if constexpr (V::lanes <= 2) {
    return V::splat(from[0]);
  } else {
    using Half = typename V::Half;
    auto rest = [&](Index left, const R* at) VORN_INLINE_LAMBDA {
      return left > 0 ? load_first<Half>(left, at) : Half::splat(at[-1]);
    };
    if (count >= Half::lanes)
      return joined<V>(Half::load(from), rest(count - Half::lanes, from + Half::lanes));
    return joined<V>(load_first<Half>(count, from), Half::splat(from[count - 1]));
  }
}

/// A vector of `pairs` pairs of reals at `from`, at least one and no more than fill it, with the last pair
/// repeated in the lanes beyond them.
template <Simd V, class R>
VORN_INLINE V load_pairs(Index pairs, const R* from) {
  if constexpr (V::lanes == 2) {
    return V::load(from);
  } else {
    using Half = typename V::Half;
    constexpr Index half_pairs = Half::lanes / 2;
    if (pairs == 2 * half_pairs) return V::load(from);
    if (pairs > half_pairs)
      return joined<V>(Half::load(from), load_pairs<Half>(pairs - half_pairs, from + Half::lanes));
    const R* last = from + 2 * pairs - 2;
    return joined<V>(load_pairs<Half>(pairs, from), Half::generate([&](int i) { return last[i % 2]; }));
  }
}

/// Stores the first `count` lanes of `v`, fewer than all, a half, a quarter, ... at a time from the register:
/// elements loaded one by one from a vector just stored would wait for it to reach the cache.
template <Simd V, class R>
VORN_INLINE void store_first(V v, Index count, R* to) {
  if constexpr (V::lanes > 1) {
    using Half = typename V::Half;
    if (count >= Half::lanes) {
      half<0>(v).store(to);
      if (count > Half::lanes) store_first(half<1>(v), count - Half::lanes, to + Half::lanes);
    } else {
      store_first(half<0>(v), count, to);
    }
  } else if (count > 0) {
    v.store(to);
  }
}

/// Rows run down the lanes. In a part-empty panel the vectors that the rows fill are copied whole, and the
/// last part-filled one through registers. With `Hoisted`, real elements choose the loads of that vector once
/// for all the columns, not at each: in the rank-k update, whose panels run along the whole depth of a chunk,
/// the choice at each column took a third of `SSYRK('L','N', 4,118)`; and rows that fit the first vector fill
/// it alone, for that update reads no more of such a panel.
template <Transfer Way, bool Hoisted = false, class L, class T>
VORN_INLINE void copy_rows(Matrix<T> a, L* panel) {
  using V = typename L::V;
  Index rows = a.rows();
  if (rows == L::count) {
    for (Index k = 0; k < a.cols(); ++k) {
      if constexpr (Way == Transfer::into_panel) {
        panel[k] = L::load(&a(0, k));
      } else {
        panel[k].store(&a(0, k));
      }
    }
    return;
  }
  Index whole = rows / V::lanes;
  // The part-filled vector, of `rest` rows, goes through registers: a vector loaded from elements just
  // stored one by one, or elements loaded from a vector just stored, would wait for the stores to reach the
  // cache.
  auto copy_real = [&](Index k, auto rest) VORN_INLINE_LAMBDA {
    if constexpr (!is_complex<T>) {
      T* column = &a(0, k);
      unrolled<L::count / V::lanes>([&](auto i) VORN_INLINE_LAMBDA {
        T* at = column + i * V::lanes;
        if constexpr (Way == Transfer::into_panel) {
          if (i < whole) {
            panel[k].v[i] = V::load(at);
          } else if (i == whole && rest > 0) {
            panel[k].v[i] = load_first<V>(rest, at);
          } else if (!Hoisted || rows > V::lanes) {
            panel[k].v[i] = V::splat(column[rows - 1]);
          }
        } else {
          if (i < whole) {
            panel[k].v[i].store(at);
          } else if (i == whole) {
            store_first(panel[k].v[i], rest, at);
          }
        }
      });
    }
  };
  if constexpr (Hoisted && !is_complex<T>) {
    unrolled<V::lanes>([&](auto rest) VORN_INLINE_LAMBDA {
      if (rest == rows - whole * V::lanes)
        for (Index k = 0; k < a.cols(); ++k) copy_real(k, rest);
    });
    return;
  }
  for (Index k = 0; k < a.cols(); ++k) {
    T* column = &a(0, k);
    if constexpr (!is_complex<T>) {
      copy_real(k, rows - whole * V::lanes);
      continue;
    }
    // Complex elements: each vector of real parts and its vector of imaginary parts come from two vectors
    // of the column, in which the last element is repeated past the rows.
    constexpr int vectors = L::count / V::lanes, pairs = V::lanes / 2;
    auto* reals = as_reals(column);
    unrolled<vectors>([&](auto i) VORN_INLINE_LAMBDA {
      Index present = min(max(rows - i * V::lanes, 0), V::lanes);
      auto* at = reals + 2 * i * V::lanes;
      if constexpr (Way == Transfer::into_panel) {
        V low, high;
        if (present == 0) {
          low = high = load_pairs<V>(1, reals + 2 * rows - 2);
        } else if (present > pairs) {
          low = V::load(at);
          high = load_pairs<V>(present - pairs, at + V::lanes);
        } else {
          low = load_pairs<V>(present, at);
          high = load_pairs<V>(1, at + 2 * present - 2);
        }
        panel[k].v[i] = shuffle<every_other_lane<0>>(low, high);
        panel[k].v[vectors + i] = shuffle<every_other_lane<1>>(low, high);
      } else {
        V low = interleave<0, V::lanes>(panel[k].v[i], panel[k].v[vectors + i]);
        V high = interleave<1, V::lanes>(panel[k].v[i], panel[k].v[vectors + i]);
        if (present > pairs) {
          low.store(at);
          if (present == V::lanes) {
            high.store(at + V::lanes);
          } else {
            store_first(high, 2 * (present - pairs), at + V::lanes);
          }
        } else if (present == pairs) {
          low.store(at);
        } else if (present > 0) {
          store_first(low, 2 * present, at);
        }
      }
    });
  }
}

/// Copies between a panel and at most `L::count` columns, or else rows, of a matrix.
template <Transfer Way, bool Hoisted = false, class L, class T>
VORN_INLINE void copy_panel(bool of_columns, Matrix<T> a, L* panel) {
  of_columns ? copy_columns<Way>(a, panel) : copy_rows<Way, Hoisted>(a, panel);
}

}  // namespace vorn::blas::level3
