// The walk across the rows and columns of C that the products from the right by tiles of alpha·A share: each
// kernel gives only the steps of a block of C.
#pragma once

#include "frame/elements.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// The views of a product from the right by a tile, C = beta·C + B·X, and the loads, stores and beta·C of a
/// block of rows of C with their real and imaginary parts side by side in the lanes of registers.
struct RightTileViews {
  Matrix<const Complex32> x, b;
  Matrix<Complex32> c;
  Complex32 beta;

  /// The lanes of the first `some` elements of a register of 256 bits; a template, so that the builds for
  /// registers of 128 bits never make it.
  template <class = void>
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
};

/// The walk of a kernel `Tiles`, a `RightTileViews` whose `rows<Grouped, Count, Cols, W, Some>(first, j)`
/// makes `Count` registers of `W` of rows from `first` of the `Cols` columns from j, or with `Some` that many
/// rows, on the vector path if `Grouped`.
template <class Isa, class Tiles>
struct RightTileWalk : Tiles {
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
      by_columns<3>(j, end, [&](Index w, auto n) VORN_INLINE_LAMBDA {
        this->template rows<Grouped, 1, n, W, Some>(i, w);
      });
    } else {
      Index w = j;
      for (; w + Cols <= end; w += Cols) this->template rows<Grouped, 1, Cols, W, Some>(i, w);
      for (; w < end; ++w) this->template rows<Grouped, 1, 1, W, Some>(i, w);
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
  /// left by single registers, three rows past them in one, one or two past them by `Tiles::rows_across`
  /// where `Tiles::rows_across_columns`, and narrower ones down to one element, `across`.
  /// Inline if `Tiles::inline_columns`, else where the compiler chooses, as each kernel's code was timed.
  template <bool Grouped, int Count, int Down, int Cols, Simd W = Vec<float, Isa>>
  VORN_INLINE void columns(Index j, Index end, Index first = 0) const {
    if constexpr (Tiles::inline_columns) {
      walk<Grouped, Count, Down, Cols, W>(j, end, first);
    } else {
      walk_out_of_line<Grouped, Count, Down, Cols, W>(j, end, first);
    }
  }
  template <bool Grouped, int Count, int Down, int Cols, Simd W>
  void walk_out_of_line(Index j, Index end, Index first) const {
    walk<Grouped, Count, Down, Cols, W>(j, end, first);
  }
  template <bool Grouped, int Count, int Down, int Cols, Simd W>
  VORN_INLINE void walk(Index j, Index end, Index first) const {
    constexpr Index per = W::lanes / 2;
    const Index m = this->c.rows();
    if constexpr (Down > 0)
      if (m - first >= Count * per) {
        const Index blocked = round_down(m - first, Count * per);
        by_columns<Down>(j, end, [&](Index w, auto n) VORN_INLINE_LAMBDA {
          for (Index i = first; i < first + blocked; i += Count * per)
            this->template rows<Grouped, Count, n, W>(i, w);
        });
        first += blocked;
      }
    for (; first + per <= m; first += per) across<Grouped, Cols, W, 0>(first, j, end);
    if constexpr (per == 4 && Tiles::rows_across_columns)
      if (first > 0 && first < m && m - first <= 2) {
        // One or two rows, four columns at a time with the columns in the lanes.
        for (; j + per <= end; j += per)
          m - first == 1 ? this->template rows_across<Grouped, 1>(first, j)
                         : this->template rows_across<Grouped, 2>(first, j);
        if (j == end) return;
      }
    // Three rows alone gain nothing so (`CHEMM('R','L', 3,6, ...)` 81 ns and 82).
    if constexpr (per == 4)
      if (m - first == 3 && first > 0) return three_rows<Grouped, Cols, W>(first, j, end);
    if constexpr (per > 2) {
      columns<Grouped, 1, 0, Cols, typename W::Half>(j, end, first);
    } else if (first < m) {
      across<Grouped, Cols, W, 1>(first, j, end);
    }
  }

  /// The columns before `grouped` by blocks of one register of rows by three columns. It makes its own
  /// walk: one that it was given by reference, whose views the stores into C might change, it read again at
  /// every step (`CSYMM('R','U', 89,11, ...)` a tenth more instructions).
  [[gnu::noinline]] static void down_by_threes(Matrix<const Complex32> x, Index grouped,
                                               Matrix<const Complex32> b, Complex32 beta,
                                               Matrix<Complex32> c) {
    const RightTileWalk t{{{x, b, c, beta}}};
    t.template columns<true, 1, 3, 3>(0, grouped);
  }

  /// The columns from `grouped` on, and before them by blocks of two registers by two columns, which keep
  /// enough sums apart that the additions of one block overlap the start and the totals of the next:
  /// `CHEMM('R','L', 40,31, ...)` 7.8 µs a call down single columns, 6.7 so. Out of line, so that the blocks
  /// of three, which call it for the columns that they leave, do not take it in: its own loops then came out
  /// of line, with 6% more instructions for `CHEMM('L','L', 1,105, ...)`.
  [[gnu::noinline]] static void by_twos(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                                        Complex32 beta, Matrix<Complex32> c) {
    const RightTileWalk t{{{x, b, c, beta}}};
    if (grouped > 0) t.template columns<true, 2, 2, 2>(0, grouped);
    t.template columns<false, 2, 2, 4>(grouped, c.cols());
  }

  /// The same, but from `Tiles::least_threes(rows)` columns on the vector path beside a register of rows or
  /// more, those columns by blocks of one register by three columns. By reference, the views reach `by_twos`
  /// where they came in; by value, they were copied first (`CHEMM('R','U', 5,2, ...)` 52 instructions here
  /// against 14, and 47 ns a call against 42).
  static void by_threes(const Matrix<const Complex32>& x, Index grouped, const Matrix<const Complex32>& b,
                        Complex32 beta, const Matrix<Complex32>& c) {
    if (grouped < Tiles::least_threes(c.rows()) || c.rows() < Vec<float, Isa>::lanes)
      return by_twos(x, grouped, b, beta, c);
    down_by_threes(x, grouped, b, beta, c);
    const Range rest{grouped, c.cols()};
    by_twos(x(all, rest), 0, b, beta, c(all, rest));
  }
};

}  // namespace vorn::blas::level3
