#include "blas/gemm/zgemm/direct_kernel.h"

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

/// Columns j, ..., j + Cols - 1 of rows i, ... in `Rows` registers of type W, through the panel's depth. The
/// real part adds Re a·Re b and then subtracts Im a·Im b; the imaginary part adds Im a·Re b and then Re a·Im
/// b, or in the column that gathers (the first, if `Gathers`) these two the other way round.
template <Op OpB, Beta Kind, bool Swapped, bool Gathers, Simd W, int Rows, int Cols>
VORN_INLINE void block(const NarrowDirectSlice& s, const Panel& a, Index depth, Index i, Index j) {
  constexpr Index per = W::lanes / 2;
  const Complex64* b = s.b.stored.data();
  const Index ldb = s.b.stored.ld();
  W sums[Cols][Rows];
  unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
    const Complex64* c = s.c.col(j + t).data() + i;
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
      if constexpr (Kind == Beta::zero) {
        sums[t][r] = W::splat(0.0);
      } else {
        W old = load<W>(c + r * per);
        sums[t][r] = Kind == Beta::one
                         ? old
                         : sub_add(old * W::splat(s.beta.re), swap_pairs(old) * W::splat(s.beta.im));
      }
    });
  });
#pragma GCC unroll 2
  for (Index k = 0; k < depth; ++k) {
    W x[Rows], other[Rows];
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
      Index row = i - a.first + r * per;
      x[r] = load<W>(a.x + row + k * a.x_ld);
      other[r] = Swapped ? load<W>(a.swapped + row + k * a.ld) : swap_pairs(x[r]);
      // A conjugated B negates Im b, and so the product by it: once a step for all the columns.
      if constexpr (OpB == Op::adjoint) other[r] = -other[r];
    });
    unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
      if constexpr (Gathers && t == 0) {
        W both = repeated<W>(b_at<OpB>(b, ldb, k, j + t)), turned = swap_pairs(both);
        unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
          sums[t][r] = sub_add(sums[t][r] + duplicate_even(x[r]) * both, duplicate_odd(x[r]) * turned);
        });
      } else {
        const Complex64& y = b_at_stored<OpB>(b, ldb, k, j + t);
        W re = W::splat(y.re), im = W::splat(y.im);
        unrolled<Rows>(
            [&](auto r) VORN_INLINE_LAMBDA { sums[t][r] = sub_add(sums[t][r] + x[r] * re, other[r] * im); });
      }
    });
  }
  unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
    Complex64* c = s.c.col(j + t).data() + i;
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA { store(sums[t][r], c + r * per); });
  });
}

/// Columns j, ..., j + Cols - 1 of the rows [first, end).
template <Op OpB, Beta Kind, bool Swapped, bool Gathers, int Cols>
VORN_INLINE void columns(const NarrowDirectSlice& s, const Panel& a, Index depth, Index first, Index end,
                         Index j) {
  Index i = first;
  for (; i + 2 * vector_rows <= end; i += 2 * vector_rows)
    block<OpB, Kind, Swapped, Gathers, V, 2, Cols>(s, a, depth, i, j);
  if (i + vector_rows <= end) {
    block<OpB, Kind, Swapped, Gathers, V, 1, Cols>(s, a, depth, i, j);
    i += vector_rows;
  }
  if constexpr (vector_rows > 1)
    if (i < end) block<OpB, Kind, Swapped, Gathers, One, 1, Cols>(s, a, depth, i, j);
}

/// Every column of the rows [first, end) through one chunk of the depth, four at a time, the first four with
/// the column that gathers.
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
  if (j + 2 <= cols) {
    columns<OpB, Kind, Swapped, false, 2>(s, a, depth, first, end, j);
    j += 2;
  }
  if (j < cols) columns<OpB, Kind, Swapped, false, 1>(s, a, depth, first, end, j);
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
    panel_columns<OpB, Kind, false>(s, {0, s.a.stored.data(), s.a.stored.ld()}, s.a.cols(), 0, s.c.rows());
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
