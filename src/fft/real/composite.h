// A pass of radix 16, 64 or 512, as stages of radix R on a block of columns that stays in the cache. It gives
// the bits of the same stages run as passes, scaled at the end, for one trip through memory.
#pragma once

#include "fft/real/sweeps.h"
#include "frame/alignment.h"
#include "frame/views.h"

namespace vorn::fft::real {

template <int R, Direction D, Simd V, Real T = typename V::Element>
class CompositePass {
 public:
  static void run(const Pass<T>& pass, T* legs, T* spectrum) {
    alignas(cache_line_bytes) T buffer[2 * block_size + stagger];
    T *low = buffer, *high = buffer + block_size + stagger;
    for (auto [columns, rest] : blocks(pass.columns, block_size / pass.radix)) {
      CompositePass block(pass, spectrum + columns.first, columns.size());
      for (Index m = 0; 2 * m <= pass.length; ++m)
        block.descend(leg_rows(pass, legs, m).from_column(columns.first), low,
                      2 * m == pass.length ? low : high, pass.radix, pass.length, m);
    }
  }

 private:
  static constexpr Index block_size = transform_block_elements;
  /// Between the two blocks, so that their rows don't all fall into the same sets of the cache.
  static constexpr Index stagger = 320 / sizeof(T);
  static constexpr bool forward = D == Direction::forward;

  CompositePass(const Pass<T>& pass, T* spectrum, Index width)
      : pass_(pass), spectrum_(spectrum), width_(width) {}

  /// Links harmonic m of `count` legs of this length with the spectrum. The stage next to the legs has its
  /// other side in the blocks `low` and `high`, as R slices each: slice q is position m + q·length, or its
  /// mirror, of count / R longer legs.
  void descend(const Rows<T>& legs, T* low, T* high, Index count, Index length, Index m) const {
    if (count == R) return meet_spectrum(legs, length, m);
    Index slice = count / R * width_, longer = R * length;
    if (forward) meet_block(legs, {low, high, slice}, count / R, length, m);

    bool is_real = m == 0 || 2 * m == length;
    for (Index q = 0; q < R; ++q) {
      Index position = m + q * length;
      T *here = low + q * slice, *mirror = m == 0 ? low + (R - q) * slice : high + (R - 1 - q) * slice;
      if (2 * position <= longer) {
        descend({here, mirror, width_}, here, mirror, count / R, longer, position);
      } else if (!is_real) {
        descend({mirror, here, width_}, mirror, here, count / R, longer, longer - position);
      }
    }
    if (!forward) meet_block(legs, {low, high, slice}, count / R, length, m);
  }

  /// A stage with this many butterflies in each column. They are one long sweep if the legs adjoin.
  void meet_block(const Rows<T>& legs, const Rows<T>& block, Index butterflies, Index length, Index m) const {
    Rows<T> strided{legs.low, legs.high, butterflies * legs.stride};
    bool scaled = !forward && length == 1;
    if (legs.stride == width_) return sweep(strided, block, block.stride, length, m, scaled);
    for (Index i = 0; i < butterflies; ++i)
      sweep(strided.from_column(i * legs.stride), block.from_column(i * width_), width_, length, m, scaled);
  }

  /// The stage next to the spectrum, whose positions undo the order of the slices.
  void meet_spectrum(const Rows<T>& legs, Index length, Index m) const {
    Rows<T> rows = spectrum_rows(pass_.columns, length, spectrum_, m);
    sweep(legs, rows, width_, length, m, forward && pass_.length == 1);
  }

  void sweep(const Rows<T>& legs, const Rows<T>& spectrum, Index width, Index length, Index m,
             bool scaled) const {
    auto [from, to] = in_order<D>(legs, spectrum);
    if (m == 0) {
      Sweeps<R, D, V>::first(from, to, width, 1);
    } else if (2 * m == length) {
      Sweeps<R, D, V>::middle(from, to, width);
    } else {
      Sweeps<R, D, V>::pair(from, to, width, pass_.tables.of_stage(R, length), m);
      if (scaled) scale_rows<V>(to.high, R, to.stride, width, pass_.scale);
    }
    if (scaled) scale_rows<V>(to.low, R, to.stride, width, pass_.scale);
  }

  const Pass<T>& pass_;
  T* spectrum_;
  Index width_;
};

}  // namespace vorn::fft::real
