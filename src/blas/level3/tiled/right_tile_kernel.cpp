// The product by a tile of alpha·A shorter than a tile's order, across the rows of C, unfused.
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

  /// The lanes of the first `some` elements of a register of 256 bits.
  VORN_INLINE static __m256i first_lanes(int some) {
    return _mm256_setr_epi32(-1, -1, some > 1 ? -1 : 0, some > 1 ? -1 : 0, some > 2 ? -1 : 0,
                             some > 2 ? -1 : 0, 0, 0);
  }

  /// The elements at `at`, a register of them, or with `Some` that many in the first lanes and zeros in the
  /// others: one by a load of eight bytes, and three of a register of 256 bits by a masked load, which
  /// reads nothing past them; and back.
  template <Simd W, int Some>
  VORN_INLINE static W get(const Complex32* at) {
    if constexpr (Some == 1) {
      return {_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(at)))};
    } else if constexpr (Some > 1) {
      return {_mm256_maskload_ps(as_reals(at), first_lanes(Some))};
    } else {
      return load<W>(at);
    }
  }
  template <int Some, Simd W>
  VORN_INLINE static void put(W x, Complex32* at) {
    if constexpr (Some == 1) {
      _mm_storel_epi64(reinterpret_cast<__m128i_u*>(at), _mm_castps_si128(x.raw));
    } else if constexpr (Some > 1) {
      _mm256_maskstore_ps(as_reals(at), first_lanes(Some), x.raw);
    } else {
      store(x, at);
    }
  }

  /// beta·C as the copy into a C tile forms it, or zeros without reading C for a beta of zero. A real part
  /// of one leaves out its products, which give each part as it is.
  template <Simd W, int Some>
  VORN_INLINE W scaled(const Complex32* at) const {
    if (beta == Complex32(0)) return W::zero();
    const W old = get<W, Some>(at), im = W::generate([&](int l) { return beta.im * (l % 2 ? 1.0F : -1.0F); });
    const W crossed = swap_pairs(old) * im;
    return (beta.re == 1.0F ? old : old * W::splat(beta.re)) + crossed;
  }

  /// `Count` registers of `W` of rows from `first` of the `Cols` columns from j, or with `Some` that many
  /// rows, on the vector path if `Grouped`: each element's sums over the even steps and over the odd ones
  /// apart.
  template <bool Grouped, int Count, int Cols, Simd W, int Some = 0>
  VORN_INLINE void rows(Index first, Index j) const {
    constexpr int per = W::lanes / 2;
    const Index depth = x.rows();
    W even_re[Cols][Count], even_im[Cols][Count], odd_re[Cols][Count], odd_im[Cols][Count];
    auto y = [&](Index k, int r) VORN_INLINE_LAMBDA { return get<W, Some>(&b(first + r * per, k)); };
    const Complex32* factors[Cols];
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA { factors[w] = &x(0, j + w); });
    // Step k of each column, its products rounded and then added to `re` and `im`; or, `starts`, the step
    // that starts them, where the element joins re·re and re·im.
    auto take = [&](Index k, W(&re)[Cols][Count], W(&im)[Cols][Count], auto starts) VORN_INLINE_LAMBDA {
      W yk[Count];
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { yk[r] = y(k, r); });
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        const W xr = W::splat(factors[w][k].re), xi = W::splat(factors[w][k].im);
        unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
          if constexpr (starts) {
            re[w][r] = xr * yk[r] + re[w][r], im[w][r] = xi * yk[r];
          } else {
            re[w][r] = xr * yk[r] + re[w][r], im[w][r] = xi * yk[r] + im[w][r];
          }
        });
      });
    };
    // The first products are rounded; a tile's second step starts the odd sums.
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>(
          [&](auto r) VORN_INLINE_LAMBDA { even_re[w][r] = scaled<W, Some>(&c(first + r * per, j + w)); });
    });
    take(0, even_re, even_im, std::true_type{});
    Index k = 1;
    if constexpr (Grouped) {
      // The vector path's tiles hold more than four steps. The odd sums start as plain products: x + -0 is x.
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { odd_re[w][r] = W::splat(-0.0F); });
      });
      take(1, odd_re, odd_im, std::true_type{});
      for (k = 2; k + 1 < depth; k += 2)
        take(k, even_re, even_im, std::false_type{}), take(k + 1, odd_re, odd_im, std::false_type{});
    }
    for (; k < depth; ++k) take(k, even_re, even_im, std::false_type{});
    // The tiles' totals, re·re - im·im and re·im + im·re, grouped as each path groups them; the completing
    // step of an odd depth adds +0 to each part; and the copy back is a product by one.
    const W signed_zeros = W::generate([](int l) { return l % 2 ? 0.0F * 1.0F : 0.0F * -1.0F; });
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        W total;
        if constexpr (Grouped) {
          total = alternate(
              (even_re[w][r] + odd_re[w][r]) - swap_pairs(even_im[w][r] + odd_im[w][r]),
              (even_re[w][r] + swap_pairs(even_im[w][r])) + (odd_re[w][r] + swap_pairs(odd_im[w][r])));
        } else {
          total = sub_add(even_re[w][r], swap_pairs(even_im[w][r]));
        }
        if (depth % 2 == 1) total = total + W::zero();
        total = total + swap_pairs(total) * signed_zeros;
        put<Some>(total, &c(first + r * per, j + w));
      });
    });
  }

  /// Calls `f(w, count)` for the columns from j before `end`, by `Most` at a time, two or three, then by
  /// pairs and a single one: threes leave a single column only where pairs would not.
  template <int Most>
  VORN_INLINE static void by_columns(Index j, Index end, const auto& f) {
    Index w = j;
    if constexpr (Most == 3) {
      const Index threes = (end - j) % 3 == 1 && end - j > 1 ? end - 4 : end;
      for (; w + 3 <= threes; w += 3) f(w, std::integral_constant<int, 3>{});
    }
    for (; w + 2 <= end; w += 2) f(w, std::integral_constant<int, 2>{});
    if (w < end) f(w, std::integral_constant<int, 1>{});
  }

  /// The rows of a register of `W` from i, or with `Some` that many, of the columns from j before `end`, by
  /// `Cols` columns at a time, where one column's sums would wait on the latency of an addition.
  template <bool Grouped, int Cols, Simd W, int Some>
  VORN_INLINE void across(Index i, Index j, Index end) const {
    if constexpr (Cols == 3) {
      by_columns<3>(j, end, [&](Index w, auto n) VORN_INLINE_LAMBDA { rows<Grouped, 1, n, W, Some>(i, w); });
    } else {
      Index w = j;
      for (; w + Cols <= end; w += Cols) rows<Grouped, 1, Cols, W, Some>(i, w);
      for (; w < end; ++w) rows<Grouped, 1, 1, W, Some>(i, w);
    }
  }

  /// `across` of three rows in a register of 256 bits, masked, where a half and a single row took two passes
  /// over the columns: `CSYMM('R','U', 7,13, ...)` 272 ns in halves and 220 so, `CHEMM('R','U', 11,20, ...)`
  /// 633 and 544. Out of line: inline, its code changed that of the other rows, and `CSYMM('R','L', 104,3,
  /// ...)` took 181 ns against 150.
  template <bool Grouped, int Cols, Simd W>
  [[gnu::noinline]] void three_rows(Index i, Index j, Index end) const {
    across<Grouped, Cols, W, 3>(i, j, end);
  }

  /// The rows of the columns from j before `end`, all on one path, from `first`: by blocks of `Count`
  /// registers of `W` down `Down` columns at a time (none if 0), which share their loads of B; then the rows
  /// left by single registers, three rows past them in one, and narrower ones down to one element, `across`.
  template <bool Grouped, int Count, int Down, int Cols, Simd W = Vec<float, Isa>>
  void columns(Index j, Index end, Index first = 0) const {
    constexpr Index per = W::lanes / 2;
    const Index m = c.rows();
    if constexpr (Down > 0)
      if (m - first >= Count * per) {
        const Index blocked = round_down(m - first, Count * per);
        by_columns<Down>(j, end, [&](Index w, auto n) VORN_INLINE_LAMBDA {
          for (Index i = first; i < first + blocked; i += Count * per) rows<Grouped, Count, n, W>(i, w);
        });
        first += blocked;
      }
    for (; first + per <= m; first += per) across<Grouped, Cols, W, 0>(first, j, end);
    // Three rows alone gain nothing so (`CHEMM('R','L', 3,6, ...)` 81 ns and 82).
    if constexpr (per == 4)
      if (m - first == 3 && first > 0) return three_rows<Grouped, Cols, W>(first, j, end);
    if constexpr (per > 2) {
      columns<Grouped, 1, 0, Cols, typename W::Half>(j, end, first);
    } else if (first < m) {
      across<Grouped, Cols, W, 1>(first, j, end);
    }
  }
};

/// The columns before `grouped` by blocks of one register of rows by three columns. It makes its own
/// `RightTile`: one that it was given by reference, whose views the stores into C might change, it read
/// again at every step (`CSYMM('R','U', 89,11, ...)` a tenth more instructions).
template <class Isa>
[[gnu::noinline]] void down_by_threes(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                                      Complex32 beta, Matrix<Complex32> c) {
  const RightTile<Isa> t{x, b, c, beta};
  t.template columns<true, 1, 3, 3>(0, grouped);
}

}  // namespace

// Out of line, so that the blocks of three, which call it for the columns that they leave, do not take it in:
// its own loops then came out of line, with 6% more instructions for `CHEMM('L','L', 1,105, ...)`.
template <class Isa>
[[gnu::noinline]] void multiply_by_right_tile(Matrix<const Complex32> x, Index grouped,
                                              Matrix<const Complex32> b, Complex32 beta,
                                              Matrix<Complex32> c) {
  const RightTile<Isa> t{x, b, c, beta};
  // Blocks of two registers by two columns keep enough sums apart that the additions of one block overlap
  // the start and the totals of the next: CHEMM('R','L', 40,31) 7.8 µs a call down single columns, 6.7 so.
  if (grouped > 0) t.template columns<true, 2, 2, 2>(0, grouped);
  t.template columns<false, 2, 2, 4>(grouped, c.cols());
}

template <class Isa>
void multiply_by_right_tile_in_threes(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                                      Complex32 beta, Matrix<Complex32> c) {
  if (grouped < 12 || c.rows() < Vec<float, Isa>::lanes)
    return multiply_by_right_tile<Isa>(x, grouped, b, beta, c);
  down_by_threes<Isa>(x, grouped, b, beta, c);
  const Range rest{grouped, c.cols()};
  multiply_by_right_tile<Isa>(x(all, rest), 0, b, beta, c(all, rest));
}
template <class Isa>
void scale_factors(Complex32 alpha, Matrix<Complex32> x) {
  using V = Vec<float, Isa>;
  constexpr Index per = V::lanes / 2;
  const V re = V::splat(alpha.re), im = V::splat(alpha.im);
  // Columns that follow each other without a gap are one run: each element's product is its own, and the
  // few left at the end of each column of an odd order had taken most of the time.
  if (x.ld() == x.rows()) x = {x.data(), x.rows() * x.cols(), 1, x.rows() * x.cols()};
  for (Index j = 0; j < x.cols(); ++j) {
    Index i = 0;
    for (; i + per <= x.rows(); i += per) {
      const V y = load<V>(&x(i, j));
      store(sub_add(y * re, swap_pairs(y) * im), &x(i, j));
    }
    for (; i < x.rows(); ++i) x(i, j) = alpha * x(i, j);
  }
}
VORN_INSTANTIATE_FOR(multiply_by_right_tile, Target);
VORN_INSTANTIATE_FOR(multiply_by_right_tile_in_threes, Target);
VORN_INSTANTIATE_FOR(scale_factors, Target);

}  // namespace vorn::blas::level3
