#include "blas/level3/tiled/right_tile_kernel.h"

#include "frame/elements.h"

namespace vorn::blas::level3 {
namespace {

/// With the two parts of an element in neighbouring lanes, the product of a step by x + iy gives two sums
/// in each of two registers: x times the element gives re·re and re·im, y times it im·re and im·im, in the
/// names of the tiles, where the tile's factor comes first.
template <class Isa>
struct RightTile {
  Matrix<const Complex32> x, b;
  Matrix<Complex32> c;
  Complex32 beta;

  /// beta·C as the copy into a C tile forms it, or zeros without reading C for a beta of zero. A real part
  /// of one leaves out its products, which give each part as it is.
  template <Simd W>
  VORN_INLINE W scaled(const Complex32* at) const {
    if (beta == Complex32(0)) return W::zero();
    const W old = load<W>(at), im = W::generate([&](int l) { return beta.im * (l % 2 ? 1.0F : -1.0F); });
    const W crossed = swap_pairs(old) * im;
    return (beta.re == 1.0F ? old : old * W::splat(beta.re)) + crossed;
  }

  /// `Count` registers of `W` of rows from `first` of column j, on the vector path if `Grouped`: each
  /// element's sums over the even steps and over the odd ones apart.
  template <bool Grouped, int Count, Simd W>
  VORN_INLINE void rows(Index first, Index j) const {
    constexpr int per = W::lanes / 2;
    const Index depth = x.rows();
    const Complex32* factor = &x(0, j);
    W even_re[Count], even_im[Count], odd_re[Count], odd_im[Count];
    auto y = [&](Index k, int r) VORN_INLINE_LAMBDA { return load<W>(&b(first + r * per, k)); };
    auto take = [&](Index k, W(&re)[Count], W(&im)[Count]) VORN_INLINE_LAMBDA {
      const W xr = W::splat(factor[k].re), xi = W::splat(factor[k].im);
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        const W yk = y(k, r);
        re[r] = xr * yk + re[r], im[r] = xi * yk + im[r];
      });
    };
    // The first products are rounded, and the element joins re·re and re·im.
    {
      const W xr = W::splat(factor[0].re), xi = W::splat(factor[0].im);
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        const W y0 = y(0, r);
        even_re[r] = xr * y0 + scaled<W>(&c(first + r * per, j)), even_im[r] = xi * y0;
      });
    }
    Index k = 1;
    if constexpr (Grouped) {
      // The vector path's tiles hold more than four steps.
      const W xr = W::splat(factor[1].re), xi = W::splat(factor[1].im);
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        const W y1 = y(1, r);
        odd_re[r] = xr * y1, odd_im[r] = xi * y1;
      });
      for (k = 2; k + 1 < depth; k += 2) take(k, even_re, even_im), take(k + 1, odd_re, odd_im);
    }
    for (; k < depth; ++k) take(k, even_re, even_im);
    // The tiles' totals, re·re - im·im and re·im + im·re, grouped as each path groups them; the completing
    // step of an odd depth adds +0 to each part; and the copy back is a product by one.
    const W signed_zeros = W::generate([](int l) { return l % 2 ? 0.0F * 1.0F : 0.0F * -1.0F; });
    unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
      W total;
      if constexpr (Grouped) {
        total = alternate((even_re[r] + odd_re[r]) - swap_pairs(even_im[r] + odd_im[r]),
                          (even_re[r] + swap_pairs(even_im[r])) + (odd_re[r] + swap_pairs(odd_im[r])));
      } else {
        total = sub_add(even_re[r], swap_pairs(even_im[r]));
      }
      if (depth % 2 == 1) total = total + W::zero();
      total = total + swap_pairs(total) * signed_zeros;
      store(total, &c(first + r * per, j));
    });
  }

  /// The rows of column j from `first`, by blocks of `Count` registers of `W`, then by single ones, then by
  /// narrower ones down to one element.
  template <bool Grouped, int Count, Simd W = Vec<float, Isa>>
  void column(Index j, Index first = 0) const {
    constexpr Index per = W::lanes / 2;
    const Index m = c.rows();
    for (; first + Count * per <= m; first += Count * per) rows<Grouped, Count, W>(first, j);
    for (; first + per <= m; first += per) rows<Grouped, 1, W>(first, j);
    if constexpr (per > 1) column<Grouped, 1, typename W::Half>(j, first);
  }
};

}  // namespace

template <class Isa>
void multiply_by_right_tile(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                            Complex32 beta, Matrix<Complex32> c) {
  const RightTile<Isa> t{x, b, c, beta};
  // Eight registers of sums hide the latency of an addition.
  for (Index j = 0; j < c.cols(); ++j)
    j < grouped ? t.template column<true, 2>(j) : t.template column<false, 4>(j);
}
VORN_INSTANTIATE_FOR(multiply_by_right_tile, Target);

}  // namespace vorn::blas::level3
