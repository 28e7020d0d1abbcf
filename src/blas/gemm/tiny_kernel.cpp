#include <array>

#include "blas/gemm/tiny.h"
#include "frame/simd.h"

namespace vorn::blas::real_gemm {
namespace {

/// The widest vector that fits in `Height` rows: a power of two of lanes.
constexpr int lanes_within(int height, int full) {
  int lanes = 1;
  while (2 * lanes <= height && 2 * lanes <= full) lanes *= 2;
  return lanes;
}

/// A column of C of `Height` rows stays in registers through the depth. Where the height is no multiple of
/// the vector, the last vector overlaps the one before it, and the rows that they share get the same value
/// twice; all of a column's C is read before any of it is written.
template <Real T, int Height>
class TinyKernel {
 public:
  static void multiply(const Product<T>& p) {
    // Everything is read before C is written, which could otherwise alias it.
    const Terms terms{p.alpha, p.beta, p.c.data(), p.c.ld(), p.n(), p.k()};
    const T* b = p.b.stored.data();
    Index ldb = p.b.stored.ld();
    Index b_step = p.b.is_transposed() ? ldb : 1, b_col = p.b.is_transposed() ? 1 : ldb;
    if (!p.a.is_transposed())
      return scaled_terms(terms, p.a.stored.data(), p.a.stored.ld(), b, b_step, b_col);
    // Row i of op(A) is column i of what is stored: it is copied into columns of op(A), as the sums read it.
    std::array<T, Height * tiny_order> columns;
    const T* stored = p.a.stored.data();
    Index lda = p.a.stored.ld();
    for (Index step = 0; step < terms.k; ++step)
      unrolled<Height>([&](int i)
                           VORN_INLINE_LAMBDA { columns[step * Height + i] = stored[step + i * lda]; });
    plain_terms(terms, columns.data(), Height, b, b_step, b_col);
  }

 private:
  using V = Vec<T, Target, lanes_within(Height, Target::vector_bytes / sizeof(T))>;
  static constexpr int vectors = ceil_div(Height, V::lanes);
  using Column = std::array<V, vectors>;

  struct Terms {
    T alpha, beta;
    T* c;
    Index ldc, n, k;
  };

  static constexpr int first_row(int vector) { return int(min(vector * V::lanes, Height - V::lanes)); }

  VORN_INLINE static void store(const Column& sums, T* c) {
    unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA { sums[v].store(c + first_row(v)); });
  }

  static void scaled_terms(Terms t, const T* a, Index lda, const T* b, Index b_step, Index b_col) {
    V beta = V::splat(t.beta);
    T* c = t.c;
    for (Index j = 0; j < t.n; ++j, c += t.ldc, b += b_col) {
      Column sums;
      unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA {
        sums[v] = t.beta == 0 ? V::zero() : V::load(c + first_row(v)) * beta;
      });
      for (Index step = 0; step < t.k; ++step) {
        T y = b[step * b_step];
        if (y == 0) continue;
        V factor = V::splat(t.alpha * y);
        unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA {
          sums[v] = mul_add(V::load(a + step * lda + first_row(v)), factor, sums[v]);
        });
      }
      store(sums, c);
    }
  }

  static void plain_terms(Terms t, const T* a, Index lda, const T* b, Index b_step, Index b_col) {
    V alpha = V::splat(t.alpha), beta = V::splat(t.beta);
    T* c = t.c;
    for (Index j = 0; j < t.n; ++j, c += t.ldc, b += b_col) {
      Column sums;
      unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA { sums[v] = V::zero(); });
      for (Index step = 0; step < t.k; ++step) {
        V y = V::splat(b[step * b_step]);
        unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA {
          sums[v] = mul_add(V::load(a + step * lda + first_row(v)), y, sums[v]);
        });
      }
      if (t.beta == 0) {
        unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA { sums[v] = alpha * sums[v]; });
      } else {
        Column old;
        unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA { old[v] = V::load(c + first_row(v)); });
        unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA { sums[v] = beta * old[v] + alpha * sums[v]; });
      }
      store(sums, c);
    }
  }
};

/// The kernel of each height, from 1 to `tiny_order`.
template <Real T>
constexpr auto by_height = [] {
  std::array<void (*)(const Product<T>&), tiny_order + 1> table{};
  [&]<int... I>(std::integer_sequence<int, I...>) { ((table[I + 1] = TinyKernel<T, I + 1>::multiply), ...); }
  (std::make_integer_sequence<int, tiny_order>{});
  return table;
}();

}  // namespace

template <Real T, class Isa>
void tiny_in_order(const Product<T>& p) {
  by_height<T>[p.m()](p);
}
VORN_INSTANTIATE_FOR(tiny_in_order, double, Target);
#if !defined(__FMA__) && !defined(__FMA4__)
VORN_INSTANTIATE_FOR(tiny_in_order, float, Target);
#endif

}  // namespace vorn::blas::real_gemm
