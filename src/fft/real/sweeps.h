// The butterflies of one harmonic, along a run of columns.
#pragma once

#include <tuple>

#include "fft/real/butterflies.h"
#include "fft/real/passes.h"

namespace vorn::fft::real {

/// What harmonic m reads or writes on one side of a stage: R rows of position m, and R of position M - m.
/// Row j is leg j on the one side, and position m + j·M or M - m + j·M of the spectrum on the other.
template <Real T>
struct Rows {
  T* low;
  T* high;  ///< unused for the real harmonics
  Index stride;

  Rows from_column(Index column) const { return {low + column, high + column, stride}; }
};

constexpr Index mirror_of(Index m, Index length) { return m == 0 ? 0 : length - m; }

template <Real T>
VORN_INLINE Rows<T> leg_rows(const Pass<T>& pass, T* legs, Index m) {
  Index step = pass.columns * pass.radix;
  return {legs + m * step, legs + mirror_of(m, pass.length) * step, pass.columns};
}

template <Real T>
VORN_INLINE Rows<T> spectrum_rows(Index columns, Index length, T* spectrum, Index m) {
  return {spectrum + m * columns, spectrum + mirror_of(m, length) * columns, columns * length};
}

template <int R, Simd V>
VORN_INLINE Reals<V, R> load_rows(const typename V::Element* from, Index stride) {
  Reals<V, R> rows;
  unrolled<R>([&](int j) VORN_INLINE_LAMBDA { rows[j] = V::load(from + j * stride); });
  return rows;
}

template <Simd V, std::size_t R>
VORN_INLINE void store_rows(const Reals<V, R>& rows, typename V::Element* to, Index stride) {
  unrolled<R>([&](int j) VORN_INLINE_LAMBDA { rows[j].store(to + j * stride); });
}

/// Harmonic m + k·M of a spectrum, from the rows `low[k]` and `high[R - 1 - k]` that hold it. Past the middle
/// they hold its conjugate, and so change roles.
template <Simd V>
VORN_INLINE Parts<V> unpacked(V low, V high, Index k, Index radix) {
  return 2 * k < radix ? Parts<V>{low, high} : Parts<V>{high, -low};
}

/// The same two rows, from the harmonic.
template <Simd V>
VORN_INLINE std::pair<V, V> packed(Parts<V> z, Index k, Index radix) {
  return 2 * k < radix ? std::pair(z.re, z.im) : std::pair(from_zero(z.im), z.re);
}

/// Takes the rows of a complex harmonic through a stage. `twiddle(j)` belongs to leg j.
template <Direction D, Simd V, std::size_t R>
VORN_INLINE void transform_pair(Reals<V, R>& low, Reals<V, R>& high, auto twiddle) {
  auto twiddled = [&](Parts<V> z, int j) VORN_INLINE_LAMBDA { return j == 0 ? z : z * twiddle(j); };
  Complexes<V, R> z;
  unrolled<R>([&](int j) VORN_INLINE_LAMBDA {
    z[j] = D == Direction::forward ? twiddled({low[j], high[j]}, j) : unpacked(low[j], high[R - 1 - j], j, R);
  });
  z = butterfly(z);
  unrolled<R>([&](int k) VORN_INLINE_LAMBDA {
    if constexpr (D == Direction::forward) {
      std::tie(low[k], high[R - 1 - k]) = packed(z[k], k, R);
    } else {
      Parts<V> leg = twiddled(z[k], k);
      low[k] = leg.re, high[k] = leg.im;
    }
  });
}

/// The twiddle of leg j at harmonic m, in every lane.
template <Simd V>
VORN_INLINE Parts<V> splat_twiddle(Twiddles<typename V::Element> twiddles, Index j, Index m) {
  Index cell = (j - 1) * twiddles.length + m;
  return {V::splat(twiddles.cosines[cell]), V::splat(twiddles.sines[cell])};
}

/// The sweeps of one radix over `width` columns. `to` may be `from`.
template <int R, Direction D, Simd V, Real T = typename V::Element>
struct Sweeps {
  static constexpr bool forward = D == Direction::forward;
  /// Whether the scale multiplies the inputs of a butterfly, or its outputs.
  static constexpr bool scales_inputs = R == 2 || R == 4 || (forward && R < 6);

  /// A scale of exactly 1 changes no bit, and is left out.
  static void first(const Rows<T>& from, const Rows<T>& to, Index width, T scale) {
    inline_first(from, to, width, scale);
  }
  VORN_INLINE static void inline_first(const Rows<T>& from, const Rows<T>& to, Index width, T scale) {
    if (scale == 1) return first<false>(from, to, width, scale);
    first<true>(from, to, width, scale);
  }

 private:
  template <bool Scaled>
  VORN_INLINE static void first(const Rows<T>& from, const Rows<T>& to, Index width, T scale) {
    sweep_reals(from, to, width, [scale](auto x) VORN_INLINE_LAMBDA {
      auto rescale = [&](int j) VORN_INLINE_LAMBDA {
        if constexpr (Scaled) x[j] = scale * x[j];
      };
      if constexpr (scales_inputs) unrolled<R>(rescale);
      if constexpr (forward) {
        x = merge_first(x);
      } else {
        x = split_first(x);
      }
      if constexpr (!scales_inputs) unrolled<R>(rescale);
      return x;
    });
  }

 public:
  VORN_INLINE static void pair(Rows<T> from, Rows<T> to, Index width, Twiddles<T> twiddles, Index m) {
    // Splat once: the stores of the loop might reach the tables, so they would be read again at each step.
    Complexes<V, R> splats;
    unrolled<R>([&](int j) VORN_INLINE_LAMBDA {
      if (j > 0) splats[j] = splat_twiddle<V>(twiddles, j, m);
    });
    for_each_vector<V>(0, width, [&]<Simd W>(Index c, W) VORN_INLINE_LAMBDA {
      auto low = load_rows<R, W>(from.low + c, from.stride),
           high = load_rows<R, W>(from.high + c, from.stride);
      transform_pair<D>(low, high, [&](int j) VORN_INLINE_LAMBDA {
        if constexpr (std::is_same_v<W, V>) {
          return splats[j];
        } else {
          return splat_twiddle<W>(twiddles, j, m);
        }
      });
      store_rows(low, to.low + c, to.stride);
      store_rows(high, to.high + c, to.stride);
    });
  }

  static void middle(const Rows<T>& from, const Rows<T>& to, Index width) { inline_middle(from, to, width); }
  VORN_INLINE static void inline_middle(const Rows<T>& from, const Rows<T>& to, Index width) {
    sweep_reals(from, to, width, [](auto x) VORN_INLINE_LAMBDA {
      if constexpr (forward) {
        return merge_middle(x);
      } else {
        return split_middle(x);
      }
    });
  }

 private:
  VORN_INLINE static void sweep_reals(Rows<T> from, Rows<T> to, Index width, auto transform) {
    for_each_vector<V>(0, width, [&]<Simd W>(Index c, W) VORN_INLINE_LAMBDA {
      store_rows(transform(load_rows<R, W>(from.low + c, from.stride)), to.low + c, to.stride);
    });
  }
};

template <Simd V, Real T>
void scale_rows(T* first, Index rows, Index stride, Index width, T scale) {
  for (Index j = 0; j < rows; ++j)
    for_each_vector<V>(j * stride, j * stride + width, [&]<Simd W>(Index c, W) VORN_INLINE_LAMBDA {
      (scale * W::load(first + c)).store(first + c);
    });
}

}  // namespace vorn::fft::real
