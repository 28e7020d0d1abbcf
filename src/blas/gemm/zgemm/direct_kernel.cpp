#include "blas/gemm/zgemm/direct_kernel.h"

#include <type_traits>

#include "frame/elements.h"

namespace vorn::blas::zgemm {
namespace {

/// A register of rows, and a register of one row for an odd last one.
using V = Vec<double, Target>;
using One = Vec<double, Target, 2>;
constexpr Index vector_rows = V::lanes / 2;

/// Rows of C at a time, and steps of the depth: their op(A) and its swapped parts stay in the first-level
/// cache while the columns go by.
constexpr Index panel_height = 12, chunk_depth = 32;

/// The columns of the widest block.
constexpr int most_columns = 4;

/// Which beta C is scaled by: 0 clears it unread, 1 leaves it, and any other multiplies as `scale` does.
enum class Beta { zero, one, other };

/// A panel of op(A) for a chunk of the depth, from row `first` of C: element (first + i, k) at `x[i +
/// k·x_ld]`, and, unless it is null, the same with the two parts of each element swapped in `swapped`.
struct Panel {
  Index first;
  const Complex64* x;
  Index x_ld;
  const Complex64* swapped = nullptr;
  Index ld = 0;
};

/// Element (k, j) of op(B) as B stores it, and as op(B) has it.
template <Op OpB>
VORN_INLINE const Complex64& b_at_stored(const Complex64* b, Index ld, Index k, Index j) {
  return OpB == Op::none ? b[k + j * ld] : b[j + k * ld];
}
template <Op OpB>
VORN_INLINE Complex64 b_at(const Complex64* b, Index ld, Index k, Index j) {
  return conj_if(OpB == Op::adjoint, b_at_stored<OpB>(b, ld, k, j));
}

/// beta·C as the sums of its elements start, from `old`, C as it is, which is not read where beta is zero.
template <Beta Kind, Simd R>
VORN_INLINE R start_from(const NarrowDirectSlice& s, auto old) {
  if constexpr (Kind == Beta::zero) {
    return R::splat(0.0);
  } else {
    R c = old();
    return Kind == Beta::one ? c : sub_add(c * R::splat(s.beta.re), swap_pairs(c) * R::splat(s.beta.im));
  }
}

/// The same from the elements at `c`.
template <Beta Kind, Simd R>
VORN_INLINE R start_of(const NarrowDirectSlice& s, const Complex64* c) {
  return start_from<Kind, R>(s, [c] VORN_INLINE_LAMBDA { return load<R>(c); });
}

/// A register of the two elements of a row of C in two columns `ld` apart from `c`, one in each half.
template <Simd R>
VORN_INLINE R load_across(const Complex64* c, Index ld) {
  return load_pieces<R, 2>(as_reals(c), 2 * ld);
}
template <Simd R>
VORN_INLINE void store_across(R x, Complex64* c, Index ld) {
  store(half<0>(x), c);
  store(half<1>(x), c + ld);
}

/// The rows of op(A) from `row` of the panel at step k, as they are in `x` and with their parts swapped in
/// `other`.
template <Op OpB, bool Swapped, Simd R>
VORN_INLINE void rows_at(const Panel& a, Index row, Index k, R& x, R& other) {
  x = load<R>(a.x + row + k * a.x_ld);
  other = Swapped ? load<R>(a.swapped + row + k * a.ld) : swap_pairs(x);
  // A conjugated B negates Im b, and so the product by it: once a step for all the columns.
  if constexpr (OpB == Op::adjoint) other = -other;
}

/// One step of the depth on the sums of one register of rows by the element `y` of B as it is stored. The
/// real part adds Re a·Re b and then subtracts Im a·Im b; the imaginary part adds Im a·Re b and then Re a·Im
/// b, or in a column that gathers these two the other way round.
template <Op OpB, bool Gathering, Simd R>
VORN_INLINE R add_step(R sum, R x, R other, const Complex64& y) {
  if constexpr (Gathering) {
    R both = repeated<R>(conj_if(OpB == Op::adjoint, y)), turned = swap_pairs(both);
    return sub_add(sum + duplicate_even(x) * both, duplicate_odd(x) * turned);
  } else {
    return sub_add(sum + x * R::splat(y.re), other * R::splat(y.im));
  }
}

/// How a block holds one row of C beyond its registers of rows: not at all, a register of one for each
/// column, or at 256 bits a register for each pair of columns, the row's element of each column in a half.
enum class Odd { none, apart, across };

/// The element of the odd row at step k in both halves of a register, as it is and with its parts swapped.
template <Op OpB, bool Swapped, Simd R>
VORN_INLINE void row_across(const Panel& a, Index row, Index k, R& x, R& other) {
  x = both_halves<R>(as_reals(a.x + row + k * a.x_ld));
  other = Swapped ? both_halves<R>(as_reals(a.swapped + row + k * a.ld)) : swap_pairs(x);
  if constexpr (OpB == Op::adjoint) other = -other;
}

/// The lower half of `low` and the upper of `high`: by a blend, which keeps the broadcasts of B that the
/// other rows take whole (a shuffle of them the compiler rebuilt from scalars, through the stack).
template <Simd R>
VORN_INLINE R halves_of(R low, R high) {
  return {_mm256_blend_pd(low.raw, high.raw, 0b1100)};
}

/// Columns j, ..., j + Cols - 1 of rows i, ... in `Rows` registers of type W and, as `Extra` says, one row
/// more, through the panel's depth; the first column gathers if `Gathers`. The odd row goes beside the
/// others, so that it takes no pass of its own over the depth. Across pairs of columns it takes the halves
/// of the broadcasts of B that the other rows take whole, and half the operations of a register apart: each
/// half sees the operations that its element would see apart.
template <Op OpB, Beta Kind, bool Swapped, bool Gathers, Simd W, int Rows, int Cols, Odd Extra = Odd::none>
VORN_INLINE void block(const NarrowDirectSlice& s, const Panel& a, Index depth, Index i, Index j) {
  constexpr Index per = W::lanes / 2, odd = Rows * per;
  constexpr bool apart = Extra == Odd::apart, across = Extra == Odd::across;
  static_assert(!across || (W::lanes == 4 && Cols % 2 == 0 && !Gathers));
  constexpr int pairs = across ? Cols / 2 : 1;
  const Complex64* b = s.b.stored.data();
  const Index ldb = s.b.stored.ld(), ldc = s.c.ld();
  W sums[Cols][Rows];
  [[maybe_unused]] One last[Cols];
  [[maybe_unused]] W last_pairs[pairs];
  unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
    const Complex64* c = s.c.col(j + t).data() + i;
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA { sums[t][r] = start_of<Kind, W>(s, c + r * per); });
    if constexpr (apart) last[t] = start_of<Kind, One>(s, c + odd);
    if constexpr (across && t % 2 == 0)
      last_pairs[t / 2] =
          start_from<Kind, W>(s, [&] VORN_INLINE_LAMBDA { return load_across<W>(c + odd, ldc); });
  });
#pragma GCC unroll 2
  for (Index k = 0; k < depth; ++k) {
    W x[Rows], other[Rows];
    [[maybe_unused]] One x_odd, other_odd;
    [[maybe_unused]] W x_across, other_across;
    const Index row = i - a.first;
    unrolled<Rows>([&](auto r)
                       VORN_INLINE_LAMBDA { rows_at<OpB, Swapped>(a, row + r * per, k, x[r], other[r]); });
    if constexpr (apart) rows_at<OpB, Swapped>(a, row + odd, k, x_odd, other_odd);
    if constexpr (across) row_across<OpB, Swapped>(a, row + odd, k, x_across, other_across);
    unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
      constexpr bool gathering = Gathers && t == 0;
      const Complex64& y = b_at_stored<OpB>(b, ldb, k, j + t);
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
        sums[t][r] = add_step<OpB, gathering>(sums[t][r], x[r], other[r], y);
      });
      if constexpr (apart) last[t] = add_step<OpB, gathering>(last[t], x_odd, other_odd, y);
      if constexpr (across && t % 2 == 1) {
        const Complex64& before = b_at_stored<OpB>(b, ldb, k, j + t - 1);
        W& sum = last_pairs[t / 2];
        sum = sub_add(sum + x_across * halves_of(W::splat(before.re), W::splat(y.re)),
                      other_across * halves_of(W::splat(before.im), W::splat(y.im)));
      }
    });
  }
  unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
    Complex64* c = s.c.col(j + t).data() + i;
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA { store(sums[t][r], c + r * per); });
    if constexpr (apart) store(last[t], c + odd);
    if constexpr (across && t % 2 == 0) store_across(last_pairs[t / 2], c + odd, ldc);
  });
}

/// Columns j, ..., j + Cols - 1 of the rows [first, end): two registers of rows at a time, then what is left
/// in one block, an odd last row beside a register of two.
template <Op OpB, Beta Kind, bool Swapped, bool Gathers, int Cols>
VORN_INLINE void columns(const NarrowDirectSlice& s, const Panel& a, Index depth, Index first, Index end,
                         Index j) {
  Index i = first;
  for (; i + 2 * vector_rows <= end; i += 2 * vector_rows) {
    // A last row over goes across pairs of columns beside the last two registers of rows.
    if constexpr (vector_rows == 2 && Cols % 2 == 0 && !Gathers)
      if (end - i == 2 * vector_rows + 1) {
        // Two columns at a time: with four, the sums outgrow the registers.
        unrolled<Cols / 2>([&](auto u) VORN_INLINE_LAMBDA {
          block<OpB, Kind, Swapped, Gathers, V, 2, 2, Odd::across>(s, a, depth, i, j + 2 * u);
        });
        return;
      }
    block<OpB, Kind, Swapped, Gathers, V, 2, Cols>(s, a, depth, i, j);
  }
  if constexpr (vector_rows > 1) {
    Index left = end - i;
    if (left == 0) return;
    if (left == 1) return block<OpB, Kind, Swapped, Gathers, One, 1, Cols>(s, a, depth, i, j);
    if (left == 2) return block<OpB, Kind, Swapped, Gathers, V, 1, Cols>(s, a, depth, i, j);
    block<OpB, Kind, Swapped, Gathers, V, 1, Cols, Odd::apart>(s, a, depth, i, j);
  } else if (i < end) {
    block<OpB, Kind, Swapped, Gathers, V, 1, Cols>(s, a, depth, i, j);
  }
}

/// alpha·B of `count` columns from column j of the slice's B as it lies, down each column through `depth`
/// steps, into `to`, its columns `depth` apart: each element as `scale_into` forms it. The depths of the
/// orders that the symmetric products from the left bring here go unrolled, with no loop down a column.
VORN_INLINE void scale_columns(const NarrowDirectSlice& s, Index depth, Index j, Index count, Complex64* to) {
  const Index ldb = s.b.stored.ld();
  const Complex64* b = s.b.stored.data() + j * ldb;
  auto each = [&](auto steps) VORN_INLINE_LAMBDA {
    for (Index t = 0; t < count; ++t, b += ldb, to += steps)
      for_each_run<Complex64, Target>(0, steps, [&]<class W>(Index k, W) VORN_INLINE_LAMBDA {
        store(times(s.alpha, load<W>(b + k)), to + k);
      });
  };
  switch (depth) {
    case 5: return each(std::integral_constant<Index, 5>{});
    case 6: return each(std::integral_constant<Index, 6>{});
    default: each(depth);
  }
}

/// Every column of the rows [first, end) through one chunk of the depth, four at a time and the last few in
/// one block, the first four with the column that gathers.
template <Op OpB, Beta Kind, bool Swapped>
[[gnu::noinline]] void panel_columns(const NarrowDirectSlice& s, const Panel& a, Index depth, Index first,
                                     Index end) {
  constexpr int most = most_columns;
  const Index cols = s.c.cols();
  Index j = min(cols, Index{most});
  switch (j) {
    case 1: columns<OpB, Kind, Swapped, true, 1>(s, a, depth, first, end, 0); break;
    case 2: columns<OpB, Kind, Swapped, true, 2>(s, a, depth, first, end, 0); break;
    case 3: columns<OpB, Kind, Swapped, true, 3>(s, a, depth, first, end, 0); break;
    default: columns<OpB, Kind, Swapped, true, most>(s, a, depth, first, end, 0);
  }
  for (; j + most <= cols; j += most) columns<OpB, Kind, Swapped, false, most>(s, a, depth, first, end, j);
  Index left = cols - j;
  if (left == 0) return;
  if (left == 1) return columns<OpB, Kind, Swapped, false, 1>(s, a, depth, first, end, j);
  if (left == 2) return columns<OpB, Kind, Swapped, false, 2>(s, a, depth, first, end, j);
  columns<OpB, Kind, Swapped, false, 3>(s, a, depth, first, end, j);
}

/// Columns j, ..., j + Cols - 1 of the rows [first, end), as `columns` makes them, from alpha·B of these
/// columns at `scaled`, down each column.
template <Beta Kind, bool Gathers, int Cols>
VORN_INLINE void scaled_columns(const NarrowDirectSlice& s, const Panel& a, Index depth, Index first,
                                Index end, Index j, const Complex64* scaled) {
  const NarrowDirectSlice on{.a = s.a,
                             .b = Matrix<const Complex64>{scaled, depth, Cols, depth},
                             .beta = s.beta,
                             .c = s.c(all, Range{j, j + Cols})};
  columns<Op::none, Kind, false, Gathers, Cols>(on, a, depth, first, end, 0);
}

/// `panel_columns` of an A and a B as they lie, with alpha·B of each block formed on the stack while the
/// block before it is made, so that its stores have left before its steps read them. Apart from
/// `panel_columns`, whose code stays as it was for the calls that do not scale.
template <Beta Kind>
[[gnu::noinline]] void scaled_panel_columns(const NarrowDirectSlice& s, const Panel& a, Index depth) {
  constexpr int most = most_columns;
  const Index cols = s.c.cols(), end = s.c.rows();
  alignas(64) Complex64 scaled[2][most * most_scaled_depth];
  int turn = 0;
  // Forms alpha·B of the block after this one, `count` columns from `next`, and gives this block's.
  auto ready = [&](Index next, Index count) VORN_INLINE_LAMBDA -> const Complex64* {
    if (next < cols) scale_columns(s, depth, next, min(count, cols - next), scaled[turn ^ 1]);
    turn ^= 1;
    return scaled[turn ^ 1];
  };
  scale_columns(s, depth, 0, min(cols, Index{most}), scaled[0]);
  Index j = min(cols, Index{most});
  const Complex64* b = ready(j, most);
  switch (j) {
    case 1: scaled_columns<Kind, true, 1>(s, a, depth, 0, end, 0, b); break;
    case 2: scaled_columns<Kind, true, 2>(s, a, depth, 0, end, 0, b); break;
    case 3: scaled_columns<Kind, true, 3>(s, a, depth, 0, end, 0, b); break;
    default: scaled_columns<Kind, true, most>(s, a, depth, 0, end, 0, b);
  }
  for (; j + most <= cols; j += most) {
    b = ready(j + most, most);
    scaled_columns<Kind, false, most>(s, a, depth, 0, end, j, b);
  }
  Index left = cols - j;
  if (left == 0) return;
  b = ready(cols, 0);
  if (left == 1) return scaled_columns<Kind, false, 1>(s, a, depth, 0, end, j, b);
  if (left == 2) return scaled_columns<Kind, false, 2>(s, a, depth, 0, end, j, b);
  scaled_columns<Kind, false, 3>(s, a, depth, 0, end, j, b);
}

/// Rows i, ... of op(A) at step k.
template <Op OpA, Simd W>
VORN_INLINE W a_at(const Complex64* a, Index ld, Index i, Index k) {
  W x = load_pieces<W, 2>(as_reals(a + k + i * ld), 2 * ld);
  return OpA == Op::adjoint ? alternate(x, -x) : x;
}

/// A transposed op(A) of the rows [first, end) and the steps [k0, k0 + depth), as it is and, if `Swapped`,
/// with its parts swapped, a whole register at a time, as the kernel reads it back.
template <Op OpA, bool Swapped>
VORN_INLINE Panel pack(const Operand<Complex64>& a, Index first, Index end, Index k0, Index depth,
                       Complex64* x, Complex64* swapped) {
  const Index height = end - first, ld = a.stored.ld();
  const Complex64* from = &a.stored(k0, first);
  auto copy = [&]<Simd W>(W, Index i) VORN_INLINE_LAMBDA {
    for (Index k = 0; k < depth; ++k) {
      W v = a_at<OpA, W>(from, ld, i, k);
      store(v, x + i + k * height);
      if constexpr (Swapped) store(swap_pairs(v), swapped + i + k * height);
    }
  };
  Index i = 0;
  for (; i + vector_rows <= height; i += vector_rows) copy(V{}, i);
  if (i < height) copy(One{}, i);
  if constexpr (Swapped) return {first, x, height, swapped, height};
  return {first, x, height};
}

/// A transposed A in panels of rows, each packed a chunk of the depth at a time, so that it stays in the
/// first-level cache while the columns go by. The swapped copy, if `Swapped`, saves an exchange of parts at
/// each block of columns that passes.
template <Op OpA, Op OpB, Beta Kind, bool Swapped>
void packed_panels(const NarrowDirectSlice& s) {
  const Index rows = s.c.rows(), depth = s.a.cols();
  alignas(64) Complex64 x[panel_height * chunk_depth], swapped[Swapped ? panel_height * chunk_depth : 1];
  for (Index first = 0; first < rows; first += panel_height) {
    Index end = min(first + panel_height, rows);
    for (Index k0 = 0; k0 < depth; k0 += chunk_depth) {
      Index steps = min(chunk_depth, depth - k0);
      Panel a = pack<OpA, Swapped>(s.a, first, end, k0, steps, x, swapped);
      // The sums of the later chunks lie in C.
      if (k0 == 0) {
        panel_columns<OpB, Kind, Swapped>(s, a, steps, first, end);
      } else {
        NarrowDirectSlice on{s.a, s.b(Range{k0, k0 + steps}, all), s.beta, s.c};
        panel_columns<OpB, Beta::one, Swapped>(on, a, steps, first, end);
      }
    }
  }
}

/// A as it lies through the whole depth, or a transposed A packed; with its parts swapped too where more than
/// two blocks of columns pass it.
template <Op OpA, Op OpB, Beta Kind>
void panels(const NarrowDirectSlice& s) {
  if constexpr (OpA == Op::none) {
    const Panel a{0, s.a.stored.data(), s.a.stored.ld()};
    if constexpr (OpB == Op::none)
      if (!(s.alpha == 1.0)) return scaled_panel_columns<Kind>(s, a, s.a.cols());
    panel_columns<OpB, Kind, false>(s, a, s.a.cols(), 0, s.c.rows());
  } else if (s.c.cols() > 2 * most_columns) {
    packed_panels<OpA, OpB, Kind, true>(s);
  } else {
    packed_panels<OpA, OpB, Kind, false>(s);
  }
}

template <Op OpA, Op OpB>
void with_beta(const NarrowDirectSlice& s) {
  if (s.beta == 0.0) return panels<OpA, OpB, Beta::zero>(s);
  if (s.beta == 1.0) return panels<OpA, OpB, Beta::one>(s);
  panels<OpA, OpB, Beta::other>(s);
}

template <Op OpA>
void with_b(const NarrowDirectSlice& s) {
  switch (s.b.op) {
    case Op::none: return with_beta<OpA, Op::none>(s);
    case Op::transpose: return with_beta<OpA, Op::transpose>(s);
    default: return with_beta<OpA, Op::adjoint>(s);
  }
}

}  // namespace

template <class Isa>
void narrow_direct_kernel(const NarrowDirectSlice& s) {
  switch (s.a.op) {
    case Op::none: return with_b<Op::none>(s);
    case Op::transpose: return with_b<Op::transpose>(s);
    default: return with_b<Op::adjoint>(s);
  }
}
VORN_INSTANTIATE_FOR(narrow_direct_kernel, Target);

}  // namespace vorn::blas::zgemm
