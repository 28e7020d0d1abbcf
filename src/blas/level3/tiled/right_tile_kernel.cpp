// The product by a tile of alpha·A shorter than a tile's order, across the rows of C, unfused.
#include "blas/level3/tiled/right_tile_kernel.h"
#include "blas/level3/tiled/right_tile_walk.h"

namespace vorn::blas::level3 {
namespace {

/// With the two parts of an element in neighbouring lanes, the product of a step by x + iy gives two sums
/// in each of two registers: x times the element gives re·re and re·im, y times it im·re and im·im, in the
/// names of the tiles, where the tile's factor comes first.
template <class Isa>
struct RightTile : RightTileViews {
  static constexpr bool inline_columns = false;
  /// Whether the one or two rows past the whole registers go by `rows_across`, four columns at a time.
  static constexpr bool rows_across_columns = Vec<float, Isa>::lanes == 8;
  /// Where the columns of the vector path go by threes, as `multiply_by_right_tile_in_threes` says.
  static constexpr Index least_threes(Index rows) {
    constexpr Index many_rows = 32, beside_many = 8, beside_few = 12;
    return rows >= many_rows ? beside_many : beside_few;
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
    // The tiles' totals, re·re - im·im and re·im + im·re, grouped as each path groups them: on the vector
    // path the four inner sums two to a register, the even re·re beside the odd one and the even re·im beside
    // the even im·re, the even im·im beside the odd one and the odd im·re beside the odd re·im, so that one
    // subtraction and addition meets them in the element's lanes. The completing step of an odd depth adds
    // +0 to each part; and the copy back is a product by one.
    const W signed_zeros = W::generate([](int l) { return l % 2 ? 0.0F * 1.0F : 0.0F * -1.0F; });
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        const W &er = even_re[w][r], &ei = even_im[w][r];
        W total;
        if constexpr (Grouped) {
          total = sub_add(er + alternate(odd_re[w][r], duplicate_even(ei)),
                          swap_pairs(odd_im[w][r]) + alternate(duplicate_odd(ei), odd_re[w][r]));
        } else {
          total = sub_add(er, swap_pairs(ei));
        }
        if (depth % 2 == 1) total = total + W::zero();
        total = total + swap_pairs(total) * signed_zeros;
        put<Some>(total, &c(first + r * per, j + w));
      });
    });
  }

  /// The one or two rows from `first` (`Rows`) of the four columns from j, in registers of 256 bits with the
  /// columns in the lanes: each step's four factors, gathered along row k of X, serve every row, where a row
  /// in a register of its own leaves three lanes of four idle. Each element sees the operations of `rows`:
  /// every operation there acts on the two parts of one element, in the same order, whichever lanes hold it.
  /// Out of line: inline, the walk's code around it moved, and beside four rows, which never take it,
  /// `CSYMM('R','L', 4,12, ...)` ran at 0.83–0.96 of its speed.
  template <bool Grouped, int Rows>
  [[gnu::noinline]] void rows_across(Index first, Index j) const {
    using W = Vec<float, Isa>;
    static_assert(W::lanes == 8);
    const Index depth = x.rows(), ldx = x.ld(), ldc = c.ld();
    auto pairs = [](const Complex32* at, Index apart) VORN_INLINE_LAMBDA {
      const auto* d = reinterpret_cast<const double*>(at);
      const __m128d low = _mm_loadh_pd(_mm_load_sd(d), d + apart),
                    high = _mm_loadh_pd(_mm_load_sd(d + 2 * apart), d + 3 * apart);
      return W{_mm256_castpd_ps(_mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1))};
    };
    auto put_pairs = [](W v, Complex32* at, Index apart) VORN_INLINE_LAMBDA {
      auto* d = reinterpret_cast<double*>(at);
      const __m256d e = _mm256_castps_pd(v.raw);
      const __m128d low = _mm256_castpd256_pd128(e), high = _mm256_extractf128_pd(e, 1);
      _mm_storel_pd(d, low), _mm_storeh_pd(d + apart, low);
      _mm_storel_pd(d + 2 * apart, high), _mm_storeh_pd(d + 3 * apart, high);
    };
    const Complex32* factors = &x(0, j);
    auto y = [&](Index k, int r) VORN_INLINE_LAMBDA {
      return W{_mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(&b(first + r, k))))};
    };
    W even_re[Rows], even_im[Rows], odd_re[Rows], odd_im[Rows];
    auto take = [&](Index k, W(&re)[Rows], W(&im)[Rows], auto starts) VORN_INLINE_LAMBDA {
      const W f = pairs(factors + k, ldx), xr = duplicate_even(f), xi = duplicate_odd(f);
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
        const W yk = y(k, r);
        if constexpr (starts) {
          re[r] = xr * yk + re[r], im[r] = xi * yk;
        } else {
          re[r] = xr * yk + re[r], im[r] = xi * yk + im[r];
        }
      });
    };
    // beta·C as `scaled` forms it, an element at a time in its pair of lanes.
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
      if (beta == Complex32(0)) {
        even_re[r] = W::zero();
        return;
      }
      const W old = pairs(&c(first + r, j), ldc),
              im = W::generate([&](int l) { return beta.im * (l % 2 ? 1.0F : -1.0F); });
      const W crossed = swap_pairs(old) * im;
      even_re[r] = (beta.re == 1.0F ? old : old * W::splat(beta.re)) + crossed;
    });
    take(0, even_re, even_im, std::true_type{});
    Index k = 1;
    if constexpr (Grouped) {
      // The odd sums start as plain products, as in `rows`.
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA { odd_re[r] = W::splat(-0.0F); });
      take(1, odd_re, odd_im, std::true_type{});
      for (k = 2; k + 1 < depth; k += 2)
        take(k, even_re, even_im, std::false_type{}), take(k + 1, odd_re, odd_im, std::false_type{});
    }
    for (; k < depth; ++k) take(k, even_re, even_im, std::false_type{});
    const W signed_zeros = W::generate([](int l) { return l % 2 ? 0.0F * 1.0F : 0.0F * -1.0F; });
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
      const W &er = even_re[r], &ei = even_im[r];
      W total;
      if constexpr (Grouped) {
        total = sub_add(er + alternate(odd_re[r], duplicate_even(ei)),
                        swap_pairs(odd_im[r]) + alternate(duplicate_odd(ei), odd_re[r]));
      } else {
        total = sub_add(er, swap_pairs(ei));
      }
      if (depth % 2 == 1) total = total + W::zero();
      total = total + swap_pairs(total) * signed_zeros;
      put_pairs(total, &c(first + r, j), ldc);
    });
  }
};

}  // namespace

template <class Isa>
void multiply_by_right_tile(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                            Complex32 beta, Matrix<Complex32> c) {
  RightTileWalk<Isa, RightTile<Isa>>::by_twos(x, grouped, b, beta, c);
}

template <class Isa>
void multiply_by_right_tile_in_threes(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                                      Complex32 beta, Matrix<Complex32> c) {
  RightTileWalk<Isa, RightTile<Isa>>::by_threes(x, grouped, b, beta, c);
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
