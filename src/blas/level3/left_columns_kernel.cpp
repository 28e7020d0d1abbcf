// The real product from the left by a symmetric A beside a few columns of C, down the columns of C.
#include "blas/gemm/thin_kernels.h"
#include "blas/level3/right_short.h"
#include "blas/level3/triangle_factors.h"

namespace vorn::blas::level3 {
namespace {

/// Blocks of rows of C, each `Vectors` registers of `V` tall. The factors of a block, alpha·A's rows, are
/// packed step by step from the stored triangle, and every column of C then runs through the depth on them.
template <Real T, class Isa>
struct LeftColumns {
  static constexpr Index most_width = most_vectors * Vec<T, Isa>::lanes;
  /// The partial sums of a row in lanes, one for each element of 32 bytes.
  static constexpr int partial_sums = 32 / sizeof(T);

  Uplo uplo;
  T alpha;
  Matrix<const T> a, b;
  T beta;
  Matrix<T> c;
  T* factors;
  bool in_lanes;

  /// Each sum onto its place in C, rows from `first` of column j.
  template <Simd V>
  VORN_INLINE void finish(V sum, Index first, Index j) const {
    T* to = &c(first, j);
    if (beta != T(0)) sum = V::splat(beta) * V::load(to) + sum;
    sum.store(to);
  }

  /// `Cols` columns of C from j, down the `Vectors` registers of rows from `first`, each sum in order of
  /// depth.
  template <Simd V, int Vectors, int Cols>
  VORN_INLINE void in_order(Index first, Index j) const {
    constexpr int width = Vectors * V::lanes;
    V sums[Cols][Vectors];
    unrolled<Cols * Vectors>([&](auto n) VORN_INLINE_LAMBDA { sums[n / Vectors][n % Vectors] = V::zero(); });
    const Index order = a.rows();
    for (Index k = 0; k < order; ++k) {
      V x[Vectors];
      unrolled<Vectors>([&](auto v)
                            VORN_INLINE_LAMBDA { x[v] = V::load(factors + k * width + v * V::lanes); });
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        const V y = V::splat(b(k, j + w));
        unrolled<Vectors>([&](auto v) VORN_INLINE_LAMBDA { sums[w][v] = mul_add(x[v], y, sums[w][v]); });
      });
    }
    unrolled<Cols * Vectors>([&](auto n) VORN_INLINE_LAMBDA {
      constexpr int w = n / Vectors, v = n % Vectors;
      finish(sums[w][v], first + v * V::lanes, j + w);
    });
  }

  /// The same for the register of rows at `offset` in the block, each sum in lanes: step k of the whole
  /// blocks of terms goes to partial sum k mod `partial_sums`, the partial sums are added by halves, and
  /// the steps after the blocks then follow in order, all unfused.
  template <Simd V, int Vectors, int Cols>
  VORN_INLINE void lanes(Index first, int offset, Index j) const {
    constexpr int width = Vectors * V::lanes, count = partial_sums;
    const Index order = a.rows(), dealt = round_down(order, real_gemm::terms_in_a_block);
    const T* x = factors + offset;
    V partial[Cols][count];
    unrolled<Cols * count>([&](auto n) VORN_INLINE_LAMBDA { partial[n / count][n % count] = V::zero(); });
    for (Index k = 0; k < dealt; k += count)
      unrolled<count>([&](auto l) VORN_INLINE_LAMBDA {
        const V factor = V::load(x + (k + l) * width);
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          partial[w][l] = partial[w][l] + factor * V::splat(b(k + l, j + w));
        });
      });
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      // Unrolled, so that the partial sums stay in registers: a loop that indexed them kept them in memory,
      // and single precision beside four columns took 1.3–1.6 times as long.
      static_assert(count == 4 || count == 8);
      V* p = partial[w];
      unrolled<count / 2>([&](auto i) VORN_INLINE_LAMBDA { p[i] = p[i] + p[i + count / 2]; });
      unrolled<count / 4>([&](auto i) VORN_INLINE_LAMBDA { p[i] = p[i] + p[i + count / 4]; });
      if constexpr (count == 8) p[0] = p[0] + p[1];
      V sum = p[0];
      for (Index k = dealt; k < order; ++k) sum = sum + V::load(x + k * width) * V::splat(b(k, j + w));
      finish(sum, first + offset, j + w);
    });
  }

  /// Three rows in one register of four lanes of `W`, whose last lane, of zero factors, goes nowhere: each
  /// row's sums are those of `in_order` in the registers of two rows and of one, which took two passes over
  /// the columns of C, each with its own frame and packed factors: `SSYMM('L','L', 3,12, ...)` took 1,097
  /// instructions a call in the kernel and 48 ns so, and 561 and 32 in one register.
  template <Simd W>
  [[gnu::noinline]] void three_rows() const {
    static_assert(W::lanes == 4);
    const bool upper = uplo == Uplo::upper;
    // Each factor alpha·A(i, k), as `pack_factors` forms it, from the stored triangle.
    auto factor = [&](int i, Index k) VORN_INLINE_LAMBDA {
      const Index low = min(Index{i}, k), high = max(Index{i}, k);
      return i < 3 ? alpha * (upper ? a(low, high) : a(high, low)) : T(0);
    };
    const W x0 = W::generate([&](int i) { return factor(i, 0); });
    const W x1 = W::generate([&](int i) { return factor(i, 1); });
    const W x2 = W::generate([&](int i) { return factor(i, 2); });
    const Index n = c.cols();
#pragma GCC unroll 2
    for (Index j = 0; j < n; ++j) {
      W sum = mul_add(x0, W::splat(b(0, j)), W::zero());
      sum = mul_add(x1, W::splat(b(1, j)), sum);
      sum = mul_add(x2, W::splat(b(2, j)), sum);
      finish(half<0>(sum), 0, j);
      finish(half<0>(half<1>(sum)), 2, j);
    }
  }

  template <Simd V, int Vectors>
  [[gnu::noinline]] void block(Index first) const {
    pack_factors<V, Vectors>(uplo, alpha, a, first, factors);
    const Index n = c.cols();
    if (in_lanes) {
      // As many partial sums as a register holds for a single column.
      constexpr int cols = 8 / partial_sums;
      unrolled<Vectors>([&](auto v) VORN_INLINE_LAMBDA {
        const int offset = v * V::lanes;
        Index j = 0;
        for (; j + cols <= n; j += cols) lanes<V, Vectors, cols>(first, offset, j);
        if (j < n) lanes<V, Vectors, 1>(first, offset, j);
      });
      return;
    }
    // Eight sums at a time where there are columns for them, each load of a step's factors shared by them.
    constexpr int most = 8 / Vectors;
    Index j = 0;
    for (; j + most <= n; j += most) in_order<V, Vectors, most>(first, j);
    if constexpr (most >= 8)
      if (j + 4 <= n) in_order<V, Vectors, 4>(first, j), j += 4;
    if constexpr (most >= 4)
      if (j + 2 <= n) in_order<V, Vectors, 2>(first, j), j += 2;
    if (j < n) in_order<V, Vectors, 1>(first, j);
  }
};

}  // namespace

template <Real T, class Isa>
void left_columns_kernel(Uplo uplo, T alpha, Matrix<const T> a, Matrix<const T> b, T beta, Matrix<T> c) {
  using Columns = LeftColumns<T, Isa>;
  using V = Vec<T, Isa>;
  alignas(64) T factors[most_left_columns_order * Columns::most_width];
  const bool in_lanes = !Isa::fused && a.rows() >= real_gemm::terms_in_a_block;
  const Columns kernel{uplo, alpha, a, b, beta, c, factors, in_lanes};
  if constexpr (V::lanes >= 4)
    if (a.rows() == 3 && !in_lanes) return kernel.template three_rows<Vec<T, Isa, 4>>();
  in_register_blocks<V>(kernel, 0, a.rows());
}
VORN_INSTANTIATE_FOR(left_columns_kernel, double, Target);
#if !defined(__FMA__) && !defined(__FMA4__)
VORN_INSTANTIATE_FOR(left_columns_kernel, float, Target);
#endif

}  // namespace vorn::blas::level3
