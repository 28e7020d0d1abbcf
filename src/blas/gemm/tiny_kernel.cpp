#include <array>

#include "blas/gemm/tiny.h"
#include "frame/simd.h"

namespace vorn::blas::real_gemm {
namespace {

/// The most lanes of a vector of `bytes` that `length` elements fill: a power of two.
constexpr int lanes_within(int length, int element_bytes, int bytes) {
  int lanes = 1;
  while (2 * lanes <= length && 2 * lanes * element_bytes <= bytes) lanes *= 2;
  return lanes;
}

/// The widest vector of `Length` elements at most.
template <Real T, int Length>
using VecWithin = Vec<T, Target, lanes_within(Length, sizeof(T), Target::vector_bytes)>;

/// Calls `body(v, first)` for the vectors of `V` that cover `Length` elements from 0: where the length is no
/// multiple of the vector, the last overlaps the one before it.
template <class V, int Length>
VORN_INLINE void for_each_vector_of(auto body) {
  constexpr int count = int(ceil_div(Length, V::lanes));
  unrolled<count>([&](int v) VORN_INLINE_LAMBDA { body(v, int(min(v * V::lanes, Length - V::lanes))); });
}

/// A column of C of `Height` rows stays in registers through the `Depth` steps. Rows that two vectors share
/// get the same value twice; all of a column's C is read before any of it is written.
template <Real T, int Height, int Depth>
class TinyKernel {
 public:
  static void multiply(const Product<T>& p) {
    // The product's fields are read out first, since the compiler cannot tell that stores to C leave them.
    const Terms terms{p.alpha, p.beta, p.c.data(), p.c.ld(), p.n()};
    const T* b = p.b.stored.data();
    Index ldb = p.b.stored.ld();
    // A transposed B is copied into columns of op(B), and a transposed A into columns of op(A): the sums read
    // both down their columns.
    std::array<T, Depth * tiny_order> b_columns;
    if (p.b.is_transposed()) {
      for (Index j = 0; j < terms.n; ++j)
        unrolled<Depth>([&](int step)
                            VORN_INLINE_LAMBDA { b_columns[j * Depth + step] = b[j + step * ldb]; });
      b = b_columns.data();
      ldb = Depth;
    }
    if (!p.a.is_transposed()) return scaled_terms(terms, p.a.stored.data(), p.a.stored.ld(), b, ldb);
    std::array<T, Height * Depth> a_columns;
    const T* stored = p.a.stored.data();
    Index lda = p.a.stored.ld();
    unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
      unrolled<Height>([&](int i)
                           VORN_INLINE_LAMBDA { a_columns[step * Height + i] = stored[step + i * lda]; });
    });
    plain_terms(terms, a_columns.data(), Height, b, ldb);
  }

 private:
  using V = VecWithin<T, Height>;
  using Step = VecWithin<T, Depth>;
  using Column = std::array<V, ceil_div(Height, V::lanes)>;

  struct Terms {
    T alpha, beta;
    T* c;
    Index ldc, n;
  };

  VORN_INLINE static void store(const Column& sums, T* c) {
    for_each_vector_of<V, Height>([&](int v, int row) VORN_INLINE_LAMBDA { sums[v].store(c + row); });
  }

  static void scaled_terms(Terms t, const T* a, Index lda, const T* b, Index ldb) {
    // A stays in registers for all columns. The factors alpha·b of a column are formed together, and each is
    // then taken from memory into every lane.
    std::array<Column, Depth> x;
    unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
      for_each_vector_of<V, Height>([&](int v, int row)
                                        VORN_INLINE_LAMBDA { x[step][v] = V::load(a + step * lda + row); });
    });
    V beta = V::splat(t.beta);
    Step alpha = Step::splat(t.alpha);
    T* c = t.c;
    for (Index j = 0; j < t.n; ++j, c += t.ldc, b += ldb) {
      Column sums;
      for_each_vector_of<V, Height>([&](int v, int row) VORN_INLINE_LAMBDA {
        sums[v] = t.beta == 0 ? V::zero() : V::load(c + row) * beta;
      });
      alignas(32) std::array<T, Depth> factors;
      bool zero = false;
      for_each_vector_of<Step, Depth>([&](int, int step) VORN_INLINE_LAMBDA {
        Step y = Step::load(b + step);
        (alpha * y).store(&factors[step]);
        if constexpr (Step::lanes * sizeof(T) >= 16) {
          zero |= any_lane(y.raw == 0);
        } else {
          unrolled<Step::lanes>([&](int lane) VORN_INLINE_LAMBDA { zero |= y[lane] == 0; });
        }
      });
      auto take = [&](int step) VORN_INLINE_LAMBDA {
        V factor = V::splat(factors[step]);
        for_each_vector_of<V, Height>(
            [&](int v, int) VORN_INLINE_LAMBDA { sums[v] = mul_add(x[step][v], factor, sums[v]); });
      };
      if (!zero) [[likely]] {
        unrolled<Depth>(take);
      } else {
        unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
          if (b[step] != 0) take(step);
        });
      }
      store(sums, c);
    }
  }

  static void plain_terms(Terms t, const T* a, Index lda, const T* b, Index ldb) {
    V alpha = V::splat(t.alpha), beta = V::splat(t.beta);
    T* c = t.c;
    for (Index j = 0; j < t.n; ++j, c += t.ldc, b += ldb) {
      Column sums;
      for_each_vector_of<V, Height>([&](int v, int) VORN_INLINE_LAMBDA { sums[v] = V::zero(); });
      unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
        V y = V::splat(b[step]);
        for_each_vector_of<V, Height>([&](int v, int row) VORN_INLINE_LAMBDA {
          sums[v] = mul_add(V::load(a + step * lda + row), y, sums[v]);
        });
      });
      if (t.beta == 0) {
        for_each_vector_of<V, Height>([&](int v, int) VORN_INLINE_LAMBDA { sums[v] = alpha * sums[v]; });
      } else {
        Column old;
        for_each_vector_of<V, Height>([&](int v, int row) VORN_INLINE_LAMBDA { old[v] = V::load(c + row); });
        for_each_vector_of<V, Height>([&](int v, int)
                                          VORN_INLINE_LAMBDA { sums[v] = beta * old[v] + alpha * sums[v]; });
      }
      store(sums, c);
    }
  }
};

/// The kernel of each height and depth, from 1 to `tiny_order`.
template <Real T>
constexpr TinyKernels<T> by_shape = [] {
  TinyKernels<T> table{};
  [&]<int... I>(std::integer_sequence<int, I...>) {
    auto row = [&]<int Height>(std::integral_constant<int, Height>) {
      ((table[Height][I + 1] = TinyKernel<T, Height, I + 1>::multiply), ...);
    };
    (row(std::integral_constant<int, I + 1>{}), ...);
  }
  (std::make_integer_sequence<int, tiny_order>{});
  return table;
}();

}  // namespace

template <Real T, class Isa>
const TinyKernels<T>& tiny_kernels() {
  return by_shape<T>;
}
VORN_INSTANTIATE_FOR(tiny_kernels, double, Target);
#if !defined(__FMA__) && !defined(__FMA4__)
VORN_INSTANTIATE_FOR(tiny_kernels, float, Target);
#endif

}  // namespace vorn::blas::real_gemm
