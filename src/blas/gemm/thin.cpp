// The vectors run along the longer side of C. The operand on that side, the broad one, streams by in the
// order in which it is stored; the elements of the narrow one are broadcast, a few of its lines at a time.
#include "blas/gemm/thin.h"

#include "blas/gemm/cuts.h"
#include "blas/gemm/lines.h"

namespace vorn::blas::real_gemm {
namespace {

enum class Form { dot, column_with_broad_a, column_with_broad_b };

constexpr int narrow_lines_at_a_time = 3;

/// A matrix with a stride in each direction.
template <class T>
struct Strided {
  T* data;
  Index row_stride, col_stride;

  VORN_INLINE T& operator()(Index i, Index j) const { return data[i * row_stride + j * col_stride]; }
};

/// sums += broad·narrowᵀ, for `Count` lines of the narrow operand.
template <Real T, Form form, bool Adjacent, int Count>
struct Sweep {
  T alpha;
  Lines<T, Adjacent> broad;
  Strided<const T> narrow;
  Matrix<T> sums;

  [[gnu::noinline]] void run(Index depth) const {
    using V = Vec<T, Target>;
    constexpr Index steps_at_a_time = 8;
    const Sweep sweep = *this;
    for (auto [steps, rest] : blocks(depth, Adjacent ? steps_at_a_time : depth)) {
      Index line = sweep.advance<V, 2>(0, steps);
      line = sweep.advance<Vec<T, Target, unit_lanes<T>>, 1>(line, steps);
      sweep.advance<Vec<T, Target, 1>, 1>(line, steps);
    }
  }

  template <Simd V>
  VORN_INLINE V add_term(V sum, V x, T y) const {
    if constexpr (form == Form::dot) {
      return mul_add(x, V::splat(y), sum);
    } else if constexpr (form == Form::column_with_broad_a) {
      return y == 0 ? sum : mul_add(V::splat(alpha * y), x, sum);
    } else {
      // The narrow factor is cleared too, so that a skipped infinity raises no exception.
      auto taken = x.raw != 0;
      V term = mul_add(alpha * x, V{taken ? V::splat(y).raw : V::zero().raw}, sum);
      return {taken ? term.raw : sum.raw};
    }
  }

  /// Takes these steps into the lines from `line` on, while they fill `Vectors` vectors; returns the next
  /// line.
  template <Simd V, int Vectors>
  VORN_INLINE Index advance(Index line, Range steps) const {
    constexpr int unit = unit_lanes<T>;
    for (; line + Vectors * V::lanes <= sums.rows(); line += Vectors * V::lanes) {
      V held[Vectors][Count];
      auto each_sum = [&](auto body) VORN_INLINE_LAMBDA {
        unrolled<Vectors * Count>([&](int i) VORN_INLINE_LAMBDA {
          body(held[i / Count][i % Count], &sums(line + i / Count * V::lanes, i % Count));
        });
      };
      auto take = [&](int v, V x, Index step) VORN_INLINE_LAMBDA {
        unrolled<Count>([&](int j)
                            VORN_INLINE_LAMBDA { held[v][j] = add_term(held[v][j], x, narrow(j, step)); });
      };

      each_sum([](V& sum, T* place) VORN_INLINE_LAMBDA { sum = V::load(place); });
      Index step = steps.first;
      if constexpr (!Adjacent && V::lanes > 1)
        for (; step + unit <= steps.end; step += unit)
          unrolled<Vectors>([&](int v) VORN_INLINE_LAMBDA {
            auto x = broad.template steps_across<V>(line + v * V::lanes, step);
            unrolled<unit>([&](int i) VORN_INLINE_LAMBDA { take(v, x[i], step + i); });
          });
      for (; step < steps.end; ++step)
        unrolled<Vectors>([&](int v) VORN_INLINE_LAMBDA {
          take(v, broad.template across<V>(line + v * V::lanes, step), step);
        });
      each_sum([](V& sum, T* place) VORN_INLINE_LAMBDA { sum.store(place); });
    }
    return line;
  }
};

template <Real T, Form form>
void sweep(T alpha, Operand<T> broad, Operand<T> narrow, Matrix<T> sums) {
  Index ld = narrow.stored.ld();
  Strided<const T> factors{narrow.stored.data(), narrow.is_transposed() ? ld : 1,
                           narrow.is_transposed() ? 1 : ld};
  with_lines(broad, [&]<bool Adjacent>(Lines<T, Adjacent> lines) {
    unrolled<narrow_lines_at_a_time>([&](auto i) {
      if (sums.cols() == i + 1)
        Sweep<T, form, Adjacent, i + 1>{alpha, lines, factors, sums}.run(broad.cols());
    });
  });
}

template <Real T>
void for_each_element(Matrix<T> sums, Strided<T> c, auto body) {
  for (Index j = 0; j < sums.cols(); ++j)
    for (Index i = 0; i < sums.rows(); ++i) body(sums(i, j), c(i, j));
}

template <Real T>
void dot_form(T alpha, Operand<T> broad, Operand<T> narrow, T beta, Strided<T> c, Matrix<T> sums) {
  fill(sums, 0);
  sweep<T, Form::dot>(alpha, broad, narrow, sums);
  for_each_element(sums, c, [=](T sum, T& to) { to = beta == 0 ? alpha * sum : beta * to + alpha * sum; });
}

/// A block of C whose longer side is at most `band`, and the other at most `narrow_lines_at_a_time`.
template <Real T>
void multiply_band(const Product<T>& p, bool broad_a, T* scratch) {
  Operand<T> rows_of_a = p.a, cols_of_b = transpose_of(p.b);
  if (broad_a) {
    if (p.a.is_transposed())
      return dot_form<T>(p.alpha, rows_of_a, cols_of_b, p.beta, {p.c.data(), 1, p.c.ld()},
                         {scratch, p.m(), p.n()});
    scale(p.beta, p.c);
    return sweep<T, Form::column_with_broad_a>(p.alpha, rows_of_a, cols_of_b, p.c);
  }
  Strided<T> c{p.c.data(), p.c.ld(), 1};
  Matrix<T> sums{scratch, p.n(), p.m()};
  if (p.a.is_transposed()) return dot_form(p.alpha, cols_of_b, rows_of_a, p.beta, c, sums);
  for_each_element(sums, c, [beta = p.beta](T& sum, const T& from) { sum = beta == 0 ? 0 : beta * from; });
  sweep<T, Form::column_with_broad_b>(p.alpha, cols_of_b, rows_of_a, sums);
  for_each_element(sums, c, [](T sum, T& to) { to = sum; });
}

}  // namespace

template <Real T, class Isa>
void gemm_thin(const Product<T>& p) {
  constexpr Index band = 8192 / sizeof(T);  // its sums stay in the first-level cache
  alignas(Isa::vector_bytes) T scratch[band * narrow_lines_at_a_time];
  bool broad_a = p.m() >= p.n();
  for (Range broad : chunks(max(p.m(), p.n()), band, false))
    for (Range narrow : chunks(min(p.m(), p.n()), narrow_lines_at_a_time))
      multiply_band(broad_a ? p.block(broad, narrow) : p.block(narrow, broad), broad_a, scratch);
}
VORN_INSTANTIATE_FOR(gemm_thin, double, Target);
#if !defined(__FMA__) && !defined(__FMA4__)
VORN_INSTANTIATE_FOR(gemm_thin, float, Target);
#endif

}  // namespace vorn::blas::real_gemm
