// The complex harmonics of a pass whose columns do not fill a vector. A vector then holds the columns of
// several neighbouring harmonics.
#pragma once

#include "fft/complex/lanes.h"
#include "fft/real/sweeps.h"
#include "frame/interleave.h"

namespace vorn::fft::real {

// A cell is the lanes that hold the columns of one harmonic.

/// The cells in reverse.
template <int Lanes, int Cell>
constexpr int reversed_lane(int i) {
  return Lanes - Cell - i / Cell * Cell + i % Cell;
}

template <int Columns, int R, Direction D, Simd V, Real T = typename V::Element>
class FewColumns {
 public:
  /// In one vector.
  static constexpr int harmonics = V::lanes / Columns;

  /// For the harmonics 1 to `last`, which are at least a vector's worth. The first vector and the last
  /// overlap their neighbours, so that the others are aligned and none is partial.
  VORN_INLINE static void run(const Pass<T>& pass, T* legs, T* spectrum, Index last) {
    Twiddles<T> twiddles = pass.tables.of_stage(R, pass.length);
    for (Index next = 0; next <= last; next += harmonics)
      step(legs, spectrum, twiddles, min(max(next, 1), last + 1 - harmonics));
  }

 private:
  // AVX moves lanes cheaply only within 16 bytes, so the legs are transposed in square tiles of that width.
  using Narrow = std::conditional_t<sizeof(V) == 32, typename V::Half, V>;
  static constexpr int side = Narrow::lanes / Columns;
  using Tile = Reals<V, side>;

  /// From the legs of one harmonic to those of the next.
  static constexpr Index ascending = R * Columns;

  VORN_INLINE static void step(T* legs, T* spectrum, Twiddles<T> twiddles, Index m) {
    Index length = twiddles.length, stride = Columns * length;
    T *low_legs = legs + m * ascending, *high_legs = legs + (length - m) * ascending;
    T *low_rows = spectrum + m * Columns, *high_rows = spectrum + (length - m - (harmonics - 1)) * Columns;
    auto twiddle = [&](int j) VORN_INLINE_LAMBDA {
      Index cell = (j - 1) * length + m;
      return Parts<V>{for_each_column(twiddles.cosines + cell), for_each_column(twiddles.sines + cell)};
    };
    if constexpr (D == Direction::forward) {
      auto low = load_legs(low_legs, ascending), high = load_legs(high_legs, -ascending);
      transform_pair<D>(low, high, twiddle);
      store_rows(low, low_rows, stride);
      store_rows(reversed(high), high_rows, stride);
    } else {
      auto low = load_rows<R, V>(low_rows, stride), high = reversed(load_rows<R, V>(high_rows, stride));
      transform_pair<D>(low, high, twiddle);
      store_legs(low, low_legs, ascending);
      store_legs(high, high_legs, -ascending);
    }
  }

  /// One real for each harmonic, repeated over its columns.
  VORN_INLINE static V for_each_column(const T* from) {
    if constexpr (Columns == 1) {
      return V::load(from);
    } else if constexpr (Columns == 2) {
      return load_doubled<V>(from);
    } else {
      return joined<V>(Narrow::splat(from[0]), Narrow::splat(from[1]));
    }
  }

  VORN_INLINE static Reals<V, R> reversed(Reals<V, R> rows) {
    unrolled<R>([&](int j) VORN_INLINE_LAMBDA {
      rows[j] = shuffle<reversed_lane<V::lanes, Columns>>(rows[j], rows[j]);
    });
    return rows;
  }

  /// The last tile may have fewer legs than it has room for.
  static constexpr int legs_in(int tile) { return int(min(side, R - tile * side)); }

  template <int Legs>
  VORN_INLINE static Narrow load_narrow(const T* from) {
    if constexpr (Legs == side) return Narrow::load(from);
    return Narrow::generate([&](int i) VORN_INLINE_LAMBDA { return i < Legs * Columns ? from[i] : 0; });
  }

  template <int Legs>
  VORN_INLINE static void store_narrow(Narrow x, T* to) {
    if constexpr (Legs == side) return x.store(to);
    unrolled<Legs * Columns>([&](int i) VORN_INLINE_LAMBDA { to[i] = x[i]; });
  }

  /// The legs of harmonic h start at `from + h·step`.
  VORN_INLINE static Reals<V, R> load_legs(const T* from, Index step) {
    Reals<V, R> rows;
    unrolled<ceil_div(R, side)>([&](auto t) VORN_INLINE_LAMBDA {
      constexpr int legs = legs_in(t);
      Tile tile;
      unrolled<side>([&](int h) VORN_INLINE_LAMBDA {
        const T* first = from + t * Narrow::lanes + h * step;
        if constexpr (sizeof(V) == 32) {
          tile[h] = joined<V>(load_narrow<legs>(first), load_narrow<legs>(first + side * step));
        } else {
          tile[h] = load_narrow<legs>(first);
        }
      });
      tile = transposed_squares<Columns>(tile);
      unrolled<legs>([&](int j) VORN_INLINE_LAMBDA { rows[t * side + j] = tile[j]; });
    });
    return rows;
  }

  VORN_INLINE static void store_legs(const Reals<V, R>& rows, T* to, Index step) {
    unrolled<ceil_div(R, side)>([&](auto t) VORN_INLINE_LAMBDA {
      constexpr int legs = legs_in(t);
      Tile tile;
      unrolled<side>([&](int j) VORN_INLINE_LAMBDA { tile[j] = rows[t * side + j % legs]; });
      tile = transposed_squares<Columns>(tile);
      unrolled<side>([&](int h) VORN_INLINE_LAMBDA {
        T* first = to + t * Narrow::lanes + h * step;
        if constexpr (sizeof(V) == 32) {
          store_narrow<legs>(half<0>(tile[h]), first);
          store_narrow<legs>(half<1>(tile[h]), first + side * step);
        } else {
          store_narrow<legs>(tile[h], first);
        }
      });
    });
  }
};

}  // namespace vorn::fft::real
