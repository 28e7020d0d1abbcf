// A pass of any odd radix, by direct sums over the pairs j and R - j. The pairs are folded where they lie.
#pragma once

#include "fft/real/sweeps.h"

namespace vorn::fft::real {

/// The butterflies of one harmonic in one vector of columns.
template <Direction D, Simd V, Real T = typename V::Element>
class DirectButterflies {
 public:
  DirectButterflies(Index radix, Twiddles<T> twiddles, Rows<T> from, Rows<T> to)
      : radix_(radix), pairs_(radix / 2), twiddles_(twiddles), from_(from), to_(to) {}

  void first() const {
    if constexpr (forward) {
      for (Index j = 1; j <= pairs_; ++j) fold(j, input(j) + input(radix_ - j), input(j) - input(radix_ - j));
    }
    output(0, total(input(0), [&](Index j) { return input(j); }));
    for (Index q = 1; q <= pairs_; ++q) {
      auto [cosines, sines] = sums(input(0), q, q, [&](Index j) { return real_pair(j, radix_ - j); });
      output(q, forward ? cosines : cosines - sines);
      output(radix_ - q, forward ? sines : cosines + sines);
    }
  }

  void pair(Index m) const {
    for (Index j = 1; j <= pairs_; ++j) {
      Parts<V> a = complex_input(j, m), b = complex_input(radix_ - j, m);
      store(from_, j, !forward, a + b);
      store(from_, radix_ - j, !forward, a - b);
    }
    auto folded = [&](Index j) { return load(from_, j, !forward); };
    store(to_, 0, forward, total(folded(0), folded));
    for (Index q = 1; q <= pairs_; ++q) {
      auto [cosines, sines] =
          sums(folded(0), q, q, [&](Index j) { return std::pair(folded(j), folded(radix_ - j)); });
      complex_output(q, m, {cosines.re - sines.im, cosines.im + sines.re});
      complex_output(radix_ - q, m, {cosines.re + sines.im, cosines.im - sines.re});
    }
  }

  /// The half steps of this harmonic are whole roots too: exp(-πi·j·(2k + 1)/R) is (-1)^j times the root of
  /// index j·(k + (R + 1)/2).
  void middle() const { forward ? merge_middle() : split_middle(); }

 private:
  static constexpr bool forward = D == Direction::forward;

  void merge_middle() const {
    for (Index j = 1; j <= pairs_; ++j) {
      V a = input(j), b = input(radix_ - j);
      bool odd = j % 2 == 1;
      fold(j, odd ? b - a : a - b, odd ? from_zero(a + b) : a + b);
    }
    output(pairs_, total(input(0), [&](Index j) { return input(j); }));
    for (Index k = 0; k < pairs_; ++k) {
      Index step = pairs_ + 1 + k;
      auto [cosines, sines] = sums(input(0), step, step, [&](Index j) { return real_pair(j, radix_ - j); });
      output(k, cosines);
      output(radix_ - 1 - k, sines);
    }
  }

  void split_middle() const {
    output(0, total(input(pairs_), [&](Index k) { return input(k - 1); }));
    for (Index j = 1; j <= pairs_; ++j) {
      auto [cosines, sines] = sums(input(pairs_), j * (pairs_ + 1) % radix_, j,
                                   [&](Index k) { return real_pair(k - 1, radix_ - k); });
      output(j, j % 2 == 1 ? sines - cosines : cosines - sines);
      output(radix_ - j, j % 2 == 1 ? cosines + sines : from_zero(cosines + sines));
    }
  }

  /// `sum` plus `term(j)` for every pair j, from 1.
  template <class Value>
  Value total(Value sum, auto term) const {
    for (Index j = 1; j <= pairs_; ++j) sum = sum + term(j);
    return sum;
  }

  /// Adds the two `terms(j)` of every pair, times the real and the imaginary part of a root, to `start` and
  /// to zero. The root of pair 1 has this index, and each next one is `step` further.
  template <class Value>
  std::pair<Value, Value> sums(Value start, Index index, Index step, auto terms) const {
    Value cosines = start, sines{};
    for (Index j = 1; j <= pairs_; ++j, index += index + step < radix_ ? step : step - radix_) {
      auto [even, odd] = terms(j);
      Complex<T> w = root(index);
      cosines = cosines + w.re * even;
      sines = sines + w.im * odd;
    }
    return {cosines, sines};
  }

  /// Only a radix that is not prime meets index 0, which has no cell.
  Complex<T> root(Index index) const {
    Index cell = (index - 1) * twiddles_.length;
    return index == 0 ? 1 : Complex<T>(twiddles_.cosines[cell], twiddles_.sines[cell]);
  }

  V input(Index j) const { return V::load(from_.low + j * from_.stride); }
  std::pair<V, V> real_pair(Index even, Index odd) const { return {input(even), input(odd)}; }
  void output(Index j, V x) const { x.store(to_.low + j * to_.stride); }

  void fold(Index j, V even, V odd) const {
    even.store(from_.low + j * from_.stride);
    odd.store(from_.low + (radix_ - j) * from_.stride);
  }

  Parts<V> complex_input(Index j, Index m) const {
    Parts<V> z = load(from_, j, !forward);
    return forward ? z * splat_twiddle<V>(twiddles_, j, m) : z;
  }

  void complex_output(Index j, Index m, Parts<V> z) const {
    store(to_, j, forward, forward ? z : z * splat_twiddle<V>(twiddles_, j, m));
  }

  /// Leg j, or harmonic j of the spectrum.
  VORN_INLINE Parts<V> load(const Rows<T>& rows, Index j, bool of_spectrum) const {
    V low = V::load(rows.low + j * rows.stride);
    V high = V::load(rows.high + (of_spectrum ? radix_ - 1 - j : j) * rows.stride);
    return of_spectrum ? unpacked(low, high, j, radix_) : Parts<V>{low, high};
  }

  VORN_INLINE void store(const Rows<T>& rows, Index j, bool of_spectrum, Parts<V> z) const {
    auto [low, high] = of_spectrum ? packed(z, j, radix_) : std::pair(z.re, z.im);
    low.store(rows.low + j * rows.stride);
    high.store(rows.high + (of_spectrum ? radix_ - 1 - j : j) * rows.stride);
  }

  Index radix_, pairs_;
  Twiddles<T> twiddles_;
  Rows<T> from_, to_;
};

template <Direction D, Simd V, Real T>
void direct_pass(const Pass<T>& pass, T* legs, T* spectrum) {
  for (Index m = 0; 2 * m <= pass.length; ++m) {
    auto sides = in_order<D>(leg_rows(pass, legs, m), spectrum_rows(pass.columns, pass.length, spectrum, m));
    for_each_vector<V>(0, pass.columns, [&]<Simd W>(Index c, W) {
      DirectButterflies<D, W> butterflies(pass.radix, pass.tables.of_stage(pass.radix, pass.length),
                                          sides.first.from_column(c), sides.second.from_column(c));
      if (m == 0) return butterflies.first();
      if (2 * m == pass.length) return butterflies.middle();
      butterflies.pair(m);
    });
  }
  if (pass.length == 1)
    scale_rows<V>(in_order<D>(legs, spectrum).second, 1, 0, pass.columns * pass.radix, pass.scale);
}

}  // namespace vorn::fft::real
