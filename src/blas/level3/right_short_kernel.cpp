// The real product from the right by a short symmetric A, down the columns of C.
#include "blas/level3/right_short.h"

#include <iterator>

#include "frame/simd.h"

namespace vorn::blas::level3 {
namespace {

/// The columns of C from j on, `Cols` of them at a time, whose factors, alpha·A's columns, lie `order`
/// apart from `x`.
template <Real T, class Isa, int Cols>
struct RightShort {
  const T* x;
  Index order;
  Matrix<const T> b;
  Matrix<T> c;
  T beta;

  /// `Count` registers of `W` of `Width` columns from j, whose factors lie from `f`: of the rows from
  /// `first`, the last from row `last`, which may overlap the one before. Each step's rows of B are read once
  /// for all of the columns. Where `Skips`, a step whose factor is zero is skipped for its column; elsewhere
  /// none of the factors is zero, and every step is taken without a test.
  template <bool Skips, int Count, Simd W, int Width = Cols>
  VORN_INLINE void rows(Index first, Index last, Index j, const T* f) const {
    constexpr int lanes = W::lanes;
    Index at[Count];
    unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { at[r] = r + 1 < Count ? first + r * lanes : last; });
    W sums[Width][Count];
    unrolled<Width>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        sums[w][r] = beta == T(0) ? W::zero() : W::splat(beta) * W::load(&c(at[r], j + w));
      });
    });
    for (Index k = 0; k < order; ++k) {
      W y[Count];
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { y[r] = W::load(&b(at[r], k)); });
      unrolled<Width>([&](auto w) VORN_INLINE_LAMBDA {
        const T factor = f[w * order + k];
        if constexpr (Skips)
          if (factor == T(0)) return;
        unrolled<Count>([&](auto r)
                            VORN_INLINE_LAMBDA { sums[w][r] = mul_add(W::splat(factor), y[r], sums[w][r]); });
      });
    }
    unrolled<Width>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { sums[w][r].store(&c(at[r], j + w)); });
    });
  }

  /// The last rows, from `first`, in `Count` registers, the last ending at the last row. Where their sums
  /// would not stay in the sixteen registers beside the rows of B, a factor and a product (and a zero to
  /// test the factor against), each half of the columns goes in a pass of its own.
  template <bool Skips, int Count, Simd W>
  VORN_INLINE void last_rows(Index first, Index j) const {
    const Index last = c.rows() - W::lanes;
    if constexpr (Cols * Count <= (Skips ? 9 : 10)) {
      rows<Skips, Count, W>(first, last, j, x);
    } else {
      static_assert(Cols % 2 == 0);
      constexpr int half = Cols / 2;
      rows<Skips, Count, W, half>(first, last, j, x);
      rows<Skips, Count, W, half>(first, last, j + half, x + half * order);
    }
  }

  /// The rows from `first`: blocks of `Count` registers, then one pass of as many as the rows left take, the
  /// last of them ending at the last row, over the one before where those rows are not whole registers: each
  /// lane takes its element's operations wherever it lies, and a pass reads all of C that it reads before it
  /// stores. In single precision fewer rows left than a register go in the pass of the block before them, in
  /// one register more (`SSYMM('R','L', 39,10, ...)` 168 ns so, 226 in registers of 4, 2 and 1 lanes after
  /// the blocks, each a pass whose few sums wait on the latency of their additions); beside no block, and in
  /// double precision, narrower registers take them, one at a time, each testing every factor. A register
  /// reaching back over rows that the pass before had just stored waited for those stores (`DSYMM('R','L',
  /// 11,6, ...)` 62 ns so, 80 over them). One pass in place of one for each register of the rows left, each
  /// testing a step's factor again: `SSYMM('R','L', 11,11, ...)` 5,030 → 3,250 instructions a call.
  template <bool Skips, int Count, Simd W = Vec<T, Isa>>
  VORN_INLINE void columns(Index j, Index first = 0) const {
    constexpr Index lanes = W::lanes;
    const Index m = c.rows();
    for (; first + Count * lanes <= m; first += Count * lanes) {
      if constexpr (lanes > 1 && is_single<T>)
        if (const Index over = m - first - Count * lanes; over > 0 && over < lanes)
          return last_rows<Skips, Count + 1, W>(first, j);
      rows<Skips, Count, W>(first, first + (Count - 1) * lanes, j, x);
    }
    const Index left = m - first;
    if constexpr (lanes > 1)
      if (left < lanes) return left > 0 ? columns<true, 1, typename W::Half>(j, first) : void();
    if constexpr (Count > 1)
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        if (left > r * lanes && left <= (r + 1) * lanes) rows<Skips, r + 1, W>(first, m - lanes, j, x);
      });
  }
};

/// Whether any of the `n` reals from `x` is zero, read a register at a time, the last ending at the last
/// real.
template <Real T, class Isa>
VORN_INLINE bool any_zero(const T* x, Index n) {
  using W = Vec<T, Isa>;
  constexpr int lanes = W::lanes;
  if (n < lanes) {
    bool zero = false;
    for (Index k = 0; k < n; ++k) zero |= x[k] == T(0);
    return zero;
  }
  const typename W::Raw none{};
  auto hits = W::load(x + n - lanes).raw == none;
  for (Index k = 0; k + lanes < n; k += lanes) hits |= W::load(x + k).raw == none;
  using Lanes [[gnu::vector_size(sizeof hits)]] = T;
  const Lanes mask = __builtin_bit_cast(Lanes, hits);
  if constexpr (sizeof mask == 32 && is_single<T>) {
    return _mm256_movemask_ps(mask) != 0;
  } else if constexpr (sizeof mask == 32) {
    return _mm256_movemask_pd(mask) != 0;
  } else if constexpr (is_single<T>) {
    return _mm_movemask_ps(mask) != 0;
  } else {
    return _mm_movemask_pd(mask) != 0;
  }
}

}  // namespace

template <Real T, class Isa>
void right_short_kernel(Uplo uplo, T alpha, Matrix<const T> a, Matrix<const T> b, T beta, Matrix<T> c,
                        Index first) {
  T x[4 * most_right_rows_order];
  constexpr int cols = 4;
  const Index order = a.rows();
  // Column j of A from its stored triangle: down column j to the diagonal, then along row j (the lower one
  // along row j first), in two runs of a stride each, where one run with a branch at the diagonal missed it
  // once in every column.
  const bool upper = uplo == Uplo::upper;
  const Index before = upper ? 1 : a.ld(), after = upper ? a.ld() : 1;
  auto factors = [&](Index j, T* to) {
    const T* from = upper ? &a(0, j) : &a(j, 0);
    Index k = 0;
    for (; k < j; ++k, from += before) to[k] = alpha * *from;
    for (; k < order; ++k, from += after) to[k] = alpha * *from;
  };
  // In single precision, where all the factors fit, they are formed first, and each block of columns then
  // looks for a zero among its own: where it finds none, no step tests its factor. A test, its branches and
  // the shuffles that spread the factor it tested, on the ports of the arithmetic, took a quarter of
  // `SSYMM('R','L', 40,10, ...)` (165 ns so, 125 without); looked for as each block's factors were formed,
  // the loads waited for the stores that had just formed them (`('R','L', 24,9, ...)` 100 ns so, 84 formed
  // first). Where the multiply fuses, double precision takes this kernel beside many rows only by an A of up
  // to five columns, and so took 1.0–1.2 times as long (`DSYMM('R','L', 9,4, ...)` 51 ns against 42). Beside
  // fewer rows than a register, whose narrower registers test every factor, nothing is looked for.
  const bool formed_first =
      is_single<T> && c.rows() >= Vec<T, Isa>::lanes && (order - first) * order <= Index{std::size(x)};
  if (formed_first)
    for (Index j = first; j < order; ++j) factors(j, x + (j - first) * order);
  // Sums of `Cols` columns from j at once, `Count` registers of rows each.
  auto columns = [&]<int Cols, int Count>(Index j) VORN_INLINE_LAMBDA {
    T* f = x + (formed_first ? (j - first) * order : 0);
    if (!formed_first)
      for (int w = 0; w < Cols; ++w) factors(j + w, f + w * order);
    const RightShort<T, Isa, Cols> kernel{f, order, b, c, beta};
    if (!formed_first || any_zero<T, Isa>(f, Cols * order)) return kernel.template columns<true, Count>(j);
    kernel.template columns<false, Count>(j);
  };
  // Eight registers of sums, in four columns, hide the latency of an addition; the columns left over go in
  // one pass too, so that their chains of additions run side by side.
  Index j = first;
  for (; j + cols <= order; j += cols) columns.template operator()<cols, 2>(j);
  const Index left = order - j;
  if (left == 1) return columns.template operator()<1, 4>(j);
  if (left == 2) return columns.template operator()<2, 4>(j);
  if (left == 3) return columns.template operator()<3, 2>(j);
}
VORN_INSTANTIATE_FOR(right_short_kernel, double, Target);
#if !defined(__FMA__) && !defined(__FMA4__)
VORN_INSTANTIATE_FOR(right_short_kernel, float, Target);
#endif

}  // namespace vorn::blas::level3
