// Products too small to pay for their tiles, read where they lie.
//
// Each element of C sees the operations that the tiles give it, in their order: A times alpha as the A tile
// holds it, B as the B block holds it (a conjugate by subtraction from zero, a zero to complete an odd
// depth), C times beta as the C tile holds it, the sums of the vector or the scalar path, and the copy back
// through a product by one. The rows of a column lie in the lanes of a register, their real and imaginary
// parts apart.
#include "blas/gemm/cgemm/kernels.h"
#include "frame/elements.h"

namespace vorn::blas::cgemm {
namespace {

using V = Vec<float, Target>;
using Quad = Vec<float, Target, 4>;

/// Room for the rows of A, in lanes, over the depth; a depth of one leaves it for the most rows.
constexpr Index room = 32 * 32;
constexpr Index widest = V::lanes;

/// factor·x as a copy into a tile forms it: the products by the imaginary part take it with its sign.
VORN_INLINE Complex32 times_as_copied(Complex32 factor, Complex32 x) {
  float minus_im = factor.im * -1.0F, plus_im = factor.im * 1.0F;
  return {x.re * factor.re + x.im * minus_im, x.im * factor.re + x.re * plus_im};
}

/// Rows of A from `first`, apart into real and imaginary parts, by steps: step k at k·`stride`.
struct Rows {
  alignas(32) float re[room + widest];
  alignas(32) float im[room + widest];
  Index stride;
};

/// One column of C, rows in lanes.
struct Column {
  alignas(32) float re[room / 2 + widest];
  alignas(32) float im[room / 2 + widest];
};

/// Steps of B for `Cols` columns: the real and imaginary parts of step k of column w at [w][k].
template <int Cols>
struct Steps {
  alignas(32) float re[Cols][64];
  alignas(32) float im[Cols][64];
};

/// `W::lanes` rows from row `i` of `Cols` columns, on the vector path if `Grouped`, else the scalar one.
/// Columns side by side wait less on the latency of their sums.
template <Simd W, bool Grouped, int Cols>
VORN_INLINE void add_rows(const Rows& a, Index i, const Steps<Cols>& b, Index steps, Column (&c)[Cols]) {
  auto a_re = [&](Index k) VORN_INLINE_LAMBDA { return W::load(a.re + k * a.stride + i); };
  auto a_im = [&](Index k) VORN_INLINE_LAMBDA { return W::load(a.im + k * a.stride + i); };
  // Sums of re·re, im·im, re·im and im·re: on the vector path over the even steps (0 to 3) and the odd
  // ones (4 to 7), on the scalar path all in 0 to 3.
  constexpr int sums = Grouped ? 8 : 4, odd = Grouped ? 4 : 0;
  W s[Cols][sums];
  auto take = [&](Index k, int at, auto is_first) VORN_INLINE_LAMBDA {
    W x = a_re(k), y = a_im(k);
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      W br = W::splat(b.re[w][k]), bi = W::splat(b.im[w][k]);
      if constexpr (is_first) {
        s[w][at] = x * br, s[w][at + 1] = y * bi, s[w][at + 2] = x * bi, s[w][at + 3] = y * br;
      } else {
        s[w][at] = x * br + s[w][at], s[w][at + 1] = y * bi + s[w][at + 1];
        s[w][at + 2] = x * bi + s[w][at + 2], s[w][at + 3] = y * br + s[w][at + 3];
      }
    });
  };
  unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
    W re = a_re(0) * W::splat(b.re[w][0]), im = a_re(0) * W::splat(b.im[w][0]);
    s[w][0] = re + W::load(c[w].re + i), s[w][2] = im + W::load(c[w].im + i);
    s[w][1] = a_im(0) * W::splat(b.im[w][0]), s[w][3] = a_im(0) * W::splat(b.re[w][0]);
  });
  if constexpr (Grouped) {
    take(1, odd, std::true_type{});
  } else {
    take(1, 0, std::false_type{});
  }
  for (Index k = 2; k < steps; k += 2) {
    take(k, 0, std::false_type{});
    take(k + 1, odd, std::false_type{});
  }
  unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
    W re, im;
    if constexpr (Grouped) {
      re = (s[w][0] + s[w][4]) - (s[w][1] + s[w][5]), im = (s[w][2] + s[w][3]) + (s[w][6] + s[w][7]);
    } else {
      re = s[w][0] - s[w][1], im = s[w][2] + s[w][3];
    }
    re.store(c[w].re + i), im.store(c[w].im + i);
  });
}

/// The rows `first`, ..., `end` - 1 of `Cols` columns, by the path of the tiles' `Grouped` rows.
template <bool Grouped, int Cols>
VORN_INLINE void add_run(const Rows& a, Index first, Index end, const Steps<Cols>& b, Index steps,
                         Column (&c)[Cols]) {
  Index i = first;
  if constexpr (V::lanes > Quad::lanes)
    for (; i + V::lanes <= end || (!Grouped && i < end && end - i > Quad::lanes); i += V::lanes)
      add_rows<V, Grouped>(a, i, b, steps, c);
  for (; i < end; i += Quad::lanes) add_rows<Quad, Grouped>(a, i, b, steps, c);
}

/// The columns `j`, ..., `j` + `Cols` - 1 of the rows from `first` whose A is `a`.
template <int Cols>
VORN_INLINE void add_columns(const Product<Complex32>& p, const Rows& a, Index first, Index rows, Index j) {
  const Index depth = p.k(), steps = round_up(depth, 2);
  // As the tiles would take them: the vector path for rows in fours, past the deepest scalar depth.
  const Index grouped = depth > 4 ? round_down(rows, 4) : 0;
  const bool beta_is_zero = p.beta == Complex32(0);
  Steps<Cols> b;
  Column c[Cols];
  for (int w = 0; w < Cols; ++w) {
    for (Index k = 0; k < steps; ++k) {
      Complex32 y = k < depth ? p.b(k, j + w) : Complex32(0);
      // The operand conjugates by a change of sign, the B block by a subtraction from zero.
      if (p.b.op == Op::adjoint) y.im = 0.0F + y.im;
      b.re[w][k] = y.re, b.im[w][k] = y.im;
    }
    const Complex32* from = &p.c(first, j + w);
    for (Index i = 0; i < rows; ++i) {
      Complex32 x = beta_is_zero ? Complex32(0) : times_as_copied(p.beta, from[i]);
      c[w].re[i] = x.re, c[w].im[i] = x.im;
    }
  }
  add_run<true>(a, 0, grouped, b, steps, c);
  add_run<false>(a, grouped, rows, b, steps, c);
  for (int w = 0; w < Cols; ++w) {
    Complex32* to = &p.c(first, j + w);
    for (Index i = 0; i < rows; ++i) to[i] = times_as_copied(1, {c[w].re[i], c[w].im[i]});
  }
}

}  // namespace

template <class Isa>
void direct_kernel(const Product<Complex32>& p) {
  const Index m = p.m(), n = p.n(), depth = p.k(), steps = round_up(depth, 2);
  const Index height = min(round_down(room / steps, widest), room / 2);
  Rows a;
  for (Index first = 0; first < m; first += height) {
    const Index rows = min(height, m - first);
    a.stride = round_up(rows, widest);
    for (Index k = 0; k < steps; ++k)
      for (Index i = 0; i < a.stride; ++i) {
        Complex32 x = k < depth && i < rows ? times_as_copied(p.alpha, p.a(first + i, k)) : Complex32(0);
        a.re[k * a.stride + i] = x.re, a.im[k * a.stride + i] = x.im;
      }
    Index j = 0;
    for (; j + 2 <= n; j += 2) add_columns<2>(p, a, first, rows, j);
    if (j < n) add_columns<1>(p, a, first, rows, j);
  }
}
VORN_INSTANTIATE_FOR(direct_kernel, Target);

}  // namespace vorn::blas::cgemm
