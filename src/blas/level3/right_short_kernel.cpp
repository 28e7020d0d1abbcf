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

  /// `Count` registers of `W` of the rows from `first` of the columns from j. Each step's rows of B are read
  /// once for all of the columns.
  template <int Count, Simd W>
  VORN_INLINE void rows(Index first, Index j) const {
    constexpr int lanes = W::lanes;
    W sums[Cols][Count];
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        sums[w][r] = beta == T(0) ? W::zero() : W::splat(beta) * W::load(&c(first + r * lanes, j + w));
      });
    });
    for (Index k = 0; k < order; ++k) {
      W y[Count];
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { y[r] = W::load(&b(first + r * lanes, k)); });
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        const T factor = x[w * order + k];
        if (factor == T(0)) return;
        unrolled<Count>([&](auto r)
                            VORN_INLINE_LAMBDA { sums[w][r] = mul_add(W::splat(factor), y[r], sums[w][r]); });
      });
    }
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { sums[w][r].store(&c(first + r * lanes, j + w)); });
    });
  }

  /// The rows from `first`: blocks of `Count` registers, then single ones, then narrower ones down to one
  /// element.
  template <int Count, Simd W = Vec<T, Isa>>
  VORN_INLINE void columns(Index j, Index first = 0) const {
    constexpr Index lanes = W::lanes;
    const Index m = c.rows();
    if constexpr (Count > 1)
      for (; first + Count * lanes <= m; first += Count * lanes) rows<Count, W>(first, j);
    for (; first + lanes <= m; first += lanes) rows<1, W>(first, j);
    if constexpr (lanes > 1)
      if (first < m) columns<1, typename W::Half>(j, first);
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
