// The real product from the right by a short symmetric A, down the columns of C.
#include "blas/level3/right_short.h"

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

  /// `Count` registers of `W` of the columns from j: of the rows from `first`, the last from row `last`,
  /// which may overlap the one before. Each step's rows of B are read once for all of the columns.
  template <int Count, Simd W>
  VORN_INLINE void rows(Index first, Index last, Index j) const {
    constexpr int lanes = W::lanes;
    Index at[Count];
    unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { at[r] = r + 1 < Count ? first + r * lanes : last; });
    W sums[Cols][Count];
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        sums[w][r] = beta == T(0) ? W::zero() : W::splat(beta) * W::load(&c(at[r], j + w));
      });
    });
    for (Index k = 0; k < order; ++k) {
      W y[Count];
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { y[r] = W::load(&b(at[r], k)); });
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        const T factor = x[w * order + k];
        if (factor == T(0)) return;
        unrolled<Count>([&](auto r)
                            VORN_INLINE_LAMBDA { sums[w][r] = mul_add(W::splat(factor), y[r], sums[w][r]); });
      });
    }
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { sums[w][r].store(&c(at[r], j + w)); });
    });
  }

  /// The rows from `first`: blocks of `Count` registers, then one pass of as many as the rows left take, the
  /// last of them ending at the last row, over the one before where those rows are not whole registers: each
  /// lane takes its element's operations wherever it lies, and a pass reads all of C that it reads before it
  /// stores. Fewer rows left than a register take narrower ones, one at a time: a register reaching back over
  /// rows that the pass before had just stored waited for those stores (`DSYMM('R','L', 11,6, ...)` 62 ns so,
  /// 80 over them), and passes of two narrow ones took more instructions than they saved beside one row. One
  /// pass in place of one for each register of the rows left, each testing a step's factor again:
  /// `SSYMM('R','L', 11,11, ...)` 5,030 → 3,250 instructions a call.
  template <int Count, Simd W = Vec<T, Isa>>
  VORN_INLINE void columns(Index j, Index first = 0) const {
    constexpr Index lanes = W::lanes;
    const Index m = c.rows();
    for (; first + Count * lanes <= m; first += Count * lanes)
      rows<Count, W>(first, first + (Count - 1) * lanes, j);
    const Index left = m - first;
    if constexpr (lanes > 1)
      if (left < lanes) return left > 0 ? columns<1, typename W::Half>(j, first) : void();
    if constexpr (Count > 1)
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        if (left > r * lanes && left <= (r + 1) * lanes) rows<r + 1, W>(first, m - lanes, j);
      });
  }
};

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
  // Sums of `Cols` columns from j at once, `Count` registers of rows each.
  auto columns = [&]<int Cols, int Count>(Index j) VORN_INLINE_LAMBDA {
    for (int w = 0; w < Cols; ++w) factors(j + w, x + w * order);
    RightShort<T, Isa, Cols>{x, order, b, c, beta}.template columns<Count>(j);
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
