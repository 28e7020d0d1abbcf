// The product by tiles of alpha·A of a tile's order or more, across the rows of C, fused as the tiles fuse
// it.
#include "blas/level3/tiled/right_tile_kernel.h"
#include "blas/level3/tiled/right_tile_walk.h"

#include "blas/gemm/tuning.h"
#include "blas/level3/turned_square.h"

namespace vorn::blas::level3 {
namespace {

/// Which later products of the tiles of the depth are fused: those of a whole tile (`Whole`) and those of
/// the last (`Last`); whether the depth has `Several` tiles; and whether the last of several is of at most
/// four steps (`ScalarLast`), so that all its rows take the scalar path.
template <bool Whole, bool Last, bool Several, bool ScalarLast = false>
struct TileFusion {
  static constexpr bool whole = Whole, last = Last, several = Several, scalar_last = ScalarLast;
};

/// With the two parts of an element in neighbouring lanes, x + iy loaded once into each pair of lanes gives
/// the product of a step in two sums of each of two registers: re·re and im·im by the element, re·im and
/// im·re by the element with its parts exchanged, in the names of the tiles, where the tile's factor comes
/// first. Each sum sees the products and additions of the tiles' own in their order. Broadcast apart, as
/// the unfused product short of a tile takes them, x and y took more loads than the fused multiply-adds
/// they fed (`CHEMM('R','L', 44,46, ...)` 7.85 µs, 7.41 so); unfused, where the additions need the port
/// of the exchange, the broadcasts are faster (`CSYMM('R','L', 100,20, ...)` 3.24 µs against 3.54).
template <class Isa, class F>
struct FusedRightTiles : RightTileViews {
  static constexpr bool inline_columns = true, rows_across_columns = false;
  /// Every group of the vector path goes by threes: two registers by two columns hold sixteen sums, with the
  /// even and the odd steps apart, which spill beside the loads of B and their exchanged pairs. The columns
  /// of a piece past its last whole tile took 0.78–0.84 of their time by threes (`CHEMM('R','U', 84,42,
  /// ...)` the 10 columns past 32 2.36 µs by twos, 1.99 so; `('R','L', 123,68, ...)` the 4 past 64 2.60 and
  /// 1.98).
  static constexpr Index least_threes(Index) { return 4; }
  /// The steps of a whole tile of the depth.
  static constexpr Index tile_steps = cgemm::fused_tile_size;

  /// A factor x + iy in each pair of lanes of `W`, by one load.
  template <Simd W>
  VORN_INLINE static W pair(const Complex32* at) {
    if constexpr (W::lanes == 8) {
      return {_mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(at)))};
    } else {
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(at));
      return {_mm_castsi128_ps(_mm_unpacklo_epi64(x, x))};
    }
  }

  /// `Count` registers of `W` of rows from `first` of the `Cols` columns from j, or with `Some` that many
  /// rows, on the vector path if `Grouped`: each element's sums over the even steps and over the odd ones
  /// apart. Each tile of the depth after the first begins its sums afresh from the element that the one
  /// before leaves.
  template <bool Grouped, int Count, int Cols, Simd W, int Some = 0>
  VORN_INLINE void rows(Index first, Index j) const {
    constexpr int per = W::lanes / 2;
    const Index depth = x.rows();
    W even_a[Cols][Count], even_b[Cols][Count], odd_a[Cols][Count], odd_b[Cols][Count];
    auto y = [&](Index k, int r) VORN_INLINE_LAMBDA { return get<W, Some>(&b(first + r * per, k)); };
    const Complex32* factors[Cols];
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA { factors[w] = &x(0, j + w); });
    // Step k of each column, its products added to `sa` and `sb`, rounded once if `fused`; or, `starts`,
    // the step that starts them, its products rounded and added to what they hold.
    auto take = [&](Index k, W(&sa)[Cols][Count], W(&sb)[Cols][Count], auto starts,
                    auto fused) VORN_INLINE_LAMBDA {
      W yk[Count], exchanged[Count];
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { yk[r] = y(k, r), exchanged[r] = swap_pairs(yk[r]); });
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        const W xy = pair<W>(&factors[w][k]);
        unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
          if constexpr (starts) {
            sa[w][r] = xy * yk[r] + sa[w][r], sb[w][r] = xy * exchanged[r] + sb[w][r];
          } else if constexpr (fused) {
            sa[w][r] = fused_mul_add(xy, yk[r], sa[w][r]),
            sb[w][r] = fused_mul_add(xy, exchanged[r], sb[w][r]);
          } else {
            sa[w][r] = xy * yk[r] + sa[w][r], sb[w][r] = xy * exchanged[r] + sb[w][r];
          }
        });
      });
    };
    // Sums that the element does not join start as their products: x + -0 is x.
    const W minus_zeros = W::splat(-0.0F);
    // The element that a tile begins from, which joins re·re and re·im.
    auto begin = [&](int w, int r, W element) VORN_INLINE_LAMBDA {
      even_a[w][r] = alternate(element, minus_zeros),
      even_b[w][r] = alternate(swap_pairs(element), minus_zeros);
    };
    // The steps `from`, ..., `end` - 1 of a tile, its later products fused if `fused`, on the vector path
    // if `grouped`, from the elements that `begin` gave it.
    auto tile = [&](Index from, Index end, auto fused, auto grouped) VORN_INLINE_LAMBDA {
      constexpr std::false_type later;
      take(from, even_a, even_b, std::true_type{}, later);
      Index k = from + 1;
      if constexpr (grouped) {
        // The vector path's tiles hold more than four steps.
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { odd_a[w][r] = odd_b[w][r] = minus_zeros; });
        });
        take(from + 1, odd_a, odd_b, std::true_type{}, later);
        for (k = from + 2; k + 1 < end; k += 2)
          take(k, even_a, even_b, later, fused), take(k + 1, odd_a, odd_b, later, fused);
      }
      for (; k < end; ++k) take(k, even_a, even_b, later, fused);
    };
    // The tiles' totals, re·re - im·im and re·im + im·re, grouped as each path groups them: on the vector
    // path (even re·re + odd re·re) - (even im·im + odd im·im), and the even steps' re·im + im·re plus the
    // odd ones'.
    auto total = [&](int w, int r, auto grouped) VORN_INLINE_LAMBDA {
      const W ea = even_a[w][r], eb = even_b[w][r], oa = odd_a[w][r], ob = odd_b[w][r];
      if constexpr (grouped) {
        const W rr = ea + oa;
        return alternate(rr - swap_pairs(rr), (eb + swap_pairs(eb)) + (ob + swap_pairs(ob)));
      } else {
        return alternate(ea - swap_pairs(ea), eb + swap_pairs(eb));
      }
    };
    constexpr std::bool_constant<Grouped> grouped;
    constexpr std::bool_constant<Grouped && !F::scalar_last> last_grouped;
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r)
                          VORN_INLINE_LAMBDA { begin(w, r, scaled<W, Some>(&c(first + r * per, j + w))); });
    });
    // The next tile begins from the element that `total` would give, each part in the lane where `begin`
    // puts it, without the element put together and taken apart again: re·im + im·re, a sum of each
    // register's pair in either order, comes out in both lanes of its pair alike, and needs no exchange.
    auto carry = [&](auto grouped) VORN_INLINE_LAMBDA {
      W re[Cols][Count], im[Cols][Count];
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
          const W ea = even_a[w][r], eb = even_b[w][r], oa = odd_a[w][r], ob = odd_b[w][r];
          if constexpr (grouped) {
            const W rr = ea + oa;
            re[w][r] = rr - swap_pairs(rr), im[w][r] = (eb + swap_pairs(eb)) + (ob + swap_pairs(ob));
          } else {
            re[w][r] = ea - swap_pairs(ea), im[w][r] = eb + swap_pairs(eb);
          }
        });
      });
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
          even_a[w][r] = alternate(re[w][r], minus_zeros), even_b[w][r] = alternate(im[w][r], minus_zeros);
        });
      });
    };
    Index from = 0;
    if constexpr (F::several)
      for (; from + tile_steps < depth; from += tile_steps) {
        tile(from, from + tile_steps, std::bool_constant<F::whole>{}, grouped);
        carry(grouped);
      }
    tile(from, depth, std::bool_constant<F::last>{}, last_grouped);
    // The completing step of an odd depth adds +0 to each part; and the copy back is a product by one.
    const W signed_zeros = W::generate([](int l) { return l % 2 ? 0.0F * 1.0F : 0.0F * -1.0F; });
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
        W sum = total(w, r, last_grouped);
        if (depth % 2 == 1) sum = sum + W::zero();
        sum = sum + swap_pairs(sum) * signed_zeros;
        put<Some>(sum, &c(first + r * per, j + w));
      });
    });
  }
};

/// The walk across C of the fused tiles.
template <class Isa, class F>
using FusedWalk = RightTileWalk<Isa, FusedRightTiles<Isa, F>>;

}  // namespace

template <class Isa>
void multiply_by_right_tiles(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                             Complex32 beta, Matrix<Complex32> c, int short_sides) {
  constexpr Index deepest_scalar = 4;
  constexpr Index tile_steps = cgemm::fused_tile_size;
  const Index depth = x.rows(), last_steps = depth - round_down(depth - 1, tile_steps);
  const bool whole = short_sides <= 1, last = short_sides + (last_steps < tile_steps) <= 1;
  auto with = [&](auto several, auto scalar_last) {
    constexpr bool s = several, l = scalar_last;
    if constexpr (Isa::fused) {
      if (last) return FusedWalk<Isa, TileFusion<true, true, s, l>>::by_threes(x, grouped, b, beta, c);
      if constexpr (s)
        if (whole) return FusedWalk<Isa, TileFusion<true, false, s, l>>::by_threes(x, grouped, b, beta, c);
    }
    FusedWalk<Isa, TileFusion<false, false, s, l>>::by_threes(x, grouped, b, beta, c);
  };
  if (depth <= tile_steps) return with(std::false_type{}, std::false_type{});
  if (last_steps <= deepest_scalar) return with(std::true_type{}, std::true_type{});
  with(std::true_type{}, std::false_type{});
}
VORN_INSTANTIATE_FOR(multiply_by_right_tiles, Target);

template <class Isa>
void turn_in_squares(Matrix<const Complex32> from, Matrix<Complex32> to) {
  using V = Vec<float, Target>;
  constexpr Index side = V::lanes / 2;
  const Index rows = from.rows(), cols = from.cols(), whole_rows = round_down(rows, side),
              whole_cols = round_down(cols, side);
  auto square = [&](Index i, Index j) VORN_INLINE_LAMBDA {
    std::array<V, side> x;
    unrolled<side>([&](auto c) VORN_INLINE_LAMBDA { x[c] = load<V>(&from(i, j + c)); });
    const std::array<V, side> turned = turned_square(x);
    unrolled<side>([&](auto r) VORN_INLINE_LAMBDA { store(turned[r], &to(j, i + r)); });
  };
  // The first-level cache: the bytes of one of its ways, and how many ways it has. Where more columns of `to`
  // than it has ways share a set, the squares go down them, a few at a time, and across `from`; else down
  // `from`, whose columns the walk reads in runs.
  constexpr Index way_bytes = 4096, ways = 8;
  const Index bytes = to.ld() * Index{sizeof(Complex32)};
  if (rows > ways && rows * min(bytes & -bytes, way_bytes) > ways * way_bytes) {
    for (Index i = 0; i < whole_rows; i += side)
      for (Index j = 0; j < whole_cols; j += side) square(i, j);
  } else {
    for (Index j = 0; j < whole_cols; j += side)
      for (Index i = 0; i < whole_rows; i += side) square(i, j);
  }
  for (Index j = 0; j < whole_cols; j += side)
    for (Index i = whole_rows; i < rows; ++i)
      unrolled<side>([&](auto c) VORN_INLINE_LAMBDA { to(j + c, i) = from(i, j + c); });
  for (Index j = whole_cols; j < cols; ++j)
    for (Index i = 0; i < rows; ++i) to(j, i) = from(i, j);
}
VORN_INSTANTIATE_FOR(turn_in_squares, Target);

}  // namespace vorn::blas::level3
