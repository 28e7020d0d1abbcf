// The real product from the right by a symmetric A beside a few rows of C, across the rows of C.
#include "blas/level3/right_short.h"

#include "blas/level3/triangle_factors.h"
#include "blas/level3/zero_terms.h"
#include "frame/opaque.h"

namespace vorn::blas::level3 {
namespace {

/// Blocks of columns of C, each `Vectors` registers of `V` wide. The factors of a block, alpha·A's columns,
/// are packed step by step from the stored triangle, each step's registers side by side, and every row of C
/// then runs through the depth on them, taking every term; a sum that a zero factor's term may have changed
/// is then taken again, skipping those terms.
template <Real T, class Isa>
struct RightRows {
  static constexpr Index most_width = most_vectors * Vec<T, Isa>::lanes;

  Uplo uplo;
  T alpha;
  Matrix<const T> a, b;
  T beta;
  Matrix<T> c;
  T* factors;

  /// `Rows` rows of C from `i`, across the `Vectors` registers of columns from `first`.
  template <Simd V, int Vectors, int Rows>
  VORN_INLINE void rows(Index i, Index first) const {
    constexpr int width = Vectors * V::lanes;
    V sums[Rows][Vectors];
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
      unrolled<Vectors>([&](auto v) VORN_INLINE_LAMBDA {
        const T* line = &c(i + r, first + v * V::lanes);
        const Index ld = c.ld();
        sums[r][v] = beta == T(0) ? V::zero() : V::splat(beta) * V::generate([&](int l) VORN_INLINE_LAMBDA {
                                                  return line[l * ld];
                                                });
      });
    });
    const Index order = a.rows();
    for (Index k = 0; k < order; ++k) {
      // In registers: taken by each multiply-add from memory, a step's loads outnumbered what the core
      // issues beside its multiply-adds.
      V x[Vectors];
      unrolled<Vectors>([&](auto v) VORN_INLINE_LAMBDA {
        x[v] = V::load(factors + k * width + v * V::lanes);
        if constexpr (Rows > 1) opaque(x[v].raw);
      });
      T y[Rows];
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA { y[r] = b(i + r, k); });
      unrolled<Rows * Vectors>([&](auto n) VORN_INLINE_LAMBDA {
        constexpr int r = n / Vectors, v = n % Vectors;
        sums[r][v] = mul_add(x[v], V::splat(y[r]), sums[r][v]);
      });
    }
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
      unrolled<Vectors>([&](auto v) VORN_INLINE_LAMBDA {
        T* line = &c(i + r, first + v * V::lanes);
        const Index ld = c.ld();
        const V sum = mended(sums[r][v], [&](int l) {
          return skipping_zeros<T, Isa>(beta, line[l * ld], factors + v * V::lanes + l, width, &b(i + r, 0),
                                        b.ld(), order);
        });
        for (int l = 0; l < V::lanes; ++l) line[l * ld] = sum[l];
      });
    });
  }

  template <Simd V, int Vectors>
  [[gnu::noinline]] void block(Index first) const {
    pack_factors<V, Vectors>(uplo, alpha, a, first, factors);
    const Index m = c.rows();
    Index i = 0;
    for (; i + 2 <= m; i += 2) rows<V, Vectors, 2>(i, first);
    if (i < m) rows<V, Vectors, 1>(i, first);
  }
};

}  // namespace

template <Real T, class Isa>
void right_rows_kernel(Uplo uplo, T alpha, Matrix<const T> a, Matrix<const T> b, T beta, Matrix<T> c) {
  using Rows = RightRows<T, Isa>;
  using V = Vec<T, Isa>;
  alignas(64) T factors[most_right_rows_order * Rows::most_width];
  const Rows kernel{uplo, alpha, a, b, beta, c, factors};
  // Three columns past the whole registers go down the columns, each step's rows of B in registers, whose
  // sums see the same operations: across, as a pair and a single, each walking all of the depth on its own,
  // they took a third of `DSYMM('R','L', 4,19, ...)` (210 ns, 187 so; `('R','U', 5,43, ...)` 878 and 805).
  // One or two columns, or more in single precision, gained nothing so.
  const bool down = a.rows() % V::lanes == 3;
  const Index across = down ? round_down(a.rows(), V::lanes) : a.rows();
  in_register_blocks<V>(kernel, 0, across);
  if (across < a.rows()) right_short_kernel<T, Isa>(uplo, alpha, a, b, beta, c, across);
}
VORN_INSTANTIATE_FOR(right_rows_kernel, double, Target);
#if !defined(__FMA__) && !defined(__FMA4__)
VORN_INSTANTIATE_FOR(right_rows_kernel, float, Target);
#endif

}  // namespace vorn::blas::level3
