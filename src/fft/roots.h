// Roots of unity for the tables of the transforms: as the plans' recipes form them, or rounded from a wider
// format where those would stray too far.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "frame/wide.h"

namespace vorn::fft {

/// The R nearest 2π.
template <Real R>
inline constexpr R two_pi = R(6.283185307179586);

/// How far a twiddle of the tables may stray from its exact root, in units of roundoff. Each run of twiddles
/// that a recipe forms is measured against `wide_roots`, and one that strays further is rounded from them.
///
/// Few do. A recurrence of `turns` loses a little at each point, but unevenly: in single precision rows of up
/// to 125,000 points mostly stay within 70 units, while one of 12,800 reaches 154; in double precision rows
/// of up to 32,768 points stay within 84, and one of 65,536 reaches 142. The roots and rows of an odd radix
/// before the last stage add up their angles, and so their errors: from 53 to 97 they reach 79 to 119 units.
inline constexpr int most_units = 128;

/// Where a recipe is known to stay within `most_units`, so that its runs are not measured, which would make
/// planning several times as slow: recurrences of `turns` up to these lengths, whose rows of every length
/// with primes at most 7 stay within 76 units in single precision and 122 in double; the roots and rows of an
/// odd radix up to 47 before the last stage, within 76; sines, and the roots of a last stage, within 24.
template <Real R>
inline constexpr Index longest_known_turns = is_single<R> ? 8192 : 16384;
inline constexpr Index widest_known_direct = 47;

/// cos x + i·sin x, each rounded to R.
template <Real R>
Complex<R> on_circle(R x) {
  R sine, cosine;
  if constexpr (std::same_as<R, float>) {
    sincosf(x, &sine, &cosine);
  } else if constexpr (std::same_as<R, double>) {
    sincos(x, &sine, &cosine);
  } else {
    sincosl(x, &sine, &cosine);
  }
  return {cosine, sine};
}

/// Where the recurrence of `turns` stands: at k - 1 and k, cos kφ and u(k), with t and t², and the number of
/// points still to come. R may also be a vector of reals, each lane a recurrence of its own.
template <class R>
struct Turning {
  R cosines[2], scaled_sines[2], t, t_squared;
  Index left;

  /// The next point; then one step on.
  void step(R& cosine, R& sine) {
    cosine = cosines[1], sine = t * scaled_sines[1];
    R next_cosine = cosines[0] - t_squared * scaled_sines[1], next_scaled_sine = scaled_sines[0] + cosines[1];
    cosines[0] = cosines[1], scaled_sines[0] = scaled_sines[1];
    cosines[1] = next_cosine, scaled_sines[1] = next_scaled_sine;
  }
};

/// Calls `put` with the first points of `turns` that are not formed by the recurrence, and returns the
/// recurrence for the rest.
template <Real R>
Turning<R> start_turns(R step, bool from_step, Index count, const auto& put) {
  if (!from_step && count <= 1) {  // at most the point 1, which needs no sine
    if (count == 1) put(Complex<R>{1, 0});
    return Turning<R>{{1, 1}, {0, 0}, 0, 0, 0};
  }
  Complex<R> first = on_circle(step);
  R t = first.im + first.im, t_squared = t * t;
  Turning<R> turning{{1, first.re}, {0, R(0.5)}, t, t_squared, count};  // at k - 1 and k, for k = 1
  if (!from_step && turning.left-- >= 1) put(Complex<R>{1, 0});
  if (from_step) {
    Complex<R> second{first.re * first.re - first.im * first.im, first.re * t};
    if (count >= 1) put(first);
    if (count >= 2) put(second);
    turning.left -= 2;
    R scaled_sine = second.im / t;  // k = 2, then k = 3 below
    turning.cosines[0] = second.re, turning.scaled_sines[0] = scaled_sine;
    turning.cosines[1] = first.re - t_squared * scaled_sine,
    turning.scaled_sines[1] = first.im / t + second.re;
  }
  return turning;
}

/// Calls `put` with the points k·φ of the circle for `count` values of k: from 0, or from 1 `from_step`. One
/// sine and cosine gives the rest, all in R, by cos (k+1)φ = cos (k-1)φ - t²·u(k) and u(k+1) = u(k-1) + cos
/// kφ, where t = 2·sin φ and sin kφ = t·u(k). From 1, points 1 and 2 are formed directly, from φ and its
/// double.
template <Real R>
void turns(R step, bool from_step, Index count, const auto& put) {
  Turning<R> turning = start_turns(step, from_step, count, put);
  // Two points a pass, whose steps trade the places of k - 1 and k, so that no value is copied from one pass
  // to the next. One point a pass copied one, at times through an integer register, on the chain that every
  // point waits for: planning took 1.05–1.3 times as long, by what the loop was inlined beside.
  Complex<R> point;
  for (; turning.left >= 2; turning.left -= 2) {
    turning.step(point.re, point.im);
    put(point);
    turning.step(point.re, point.im);
    put(point);
  }
  if (turning.left > 0) {
    turning.step(point.re, point.im);
    put(point);
  }
}

/// Calls `put` with exp(-2πi·k·q/n) for k from `first` to `last` in the wide format, formed there by the
/// recurrence of `turns`, which starts afresh from two exact points every 1,024.
template <Real R>
void wide_roots(Index n, Index q, Index first, Index last, const auto& put) {
  using Wide = Widened<R>;
  constexpr Index restart = 1024;
  auto angle = [&](Index k) {  // within half a turn of 0, where it is known best
    auto product = static_cast<unsigned __int128>(k) * static_cast<unsigned __int128>(q);
    Index turns = Index(product % static_cast<std::uint64_t>(n));
    return Wide(0) - 2 * std::numbers::pi_v<Wide> * Wide(2 * turns > n ? turns - n : turns) / Wide(n);
  };
  Wide t = last - first < 2 ? 1 : 2 * on_circle(angle(1)).im, t_squared = t * t;  // 1 where unused
  for (Index k = first; k <= last;) {
    Complex<Wide> seeds[2] = {on_circle(angle(k)), k < last ? on_circle(angle(k + 1)) : Complex<Wide>{}};
    put(seeds[0]);
    if (++k > last) break;
    put(seeds[1]);
    Wide cosines[2] = {seeds[0].re, seeds[1].re}, scaled_sines[2] = {seeds[0].im / t, seeds[1].im / t};
    for (Index end = min(last + 1, k + restart - 1); ++k < end;) {
      Wide cosine = cosines[0] - t_squared * scaled_sines[1], scaled_sine = scaled_sines[0] + cosines[1];
      put(Complex<Wide>{cosine, t * scaled_sine});
      cosines[0] = cosines[1], scaled_sines[0] = scaled_sines[1];
      cosines[1] = cosine, scaled_sines[1] = scaled_sine;
    }
  }
}

/// Calls `put` with exp(-2πi·k·q/n) for k from `first` to `last`, each rounded once to R from `wide_roots`.
template <Real R>
void rounded_roots(Index n, Index q, Index first, Index last, const auto& put) {
  wide_roots<R>(n, q, first, last, [&](Complex<Widened<R>> z) { put(Complex<R>{R(z.re), R(z.im)}); });
}

/// Whether any of the points `at(k)` for k from `first` to `last` lies further than `most_units` from
/// exp(-2πi·k·q/n).
template <Real R>
bool strays(Index n, Index q, Index first, Index last, const auto& at) {
  using Wide = Widened<R>;
  constexpr Wide bound = most_units * Wide(unit_roundoff<R>);
  Wide worst = 0;
  Index k = first;
  wide_roots<R>(n, q, first, last, [&](Complex<Wide> exact) {
    Complex<R> point = at(k++);
    Wide re = Wide(point.re) - exact.re, im = Wide(point.im) - exact.im;
    worst = std::max(worst, re * re + im * im);
  });
  return worst > bound * bound;
}

/// Where any of the points `at(k)` for k from `first` to `last` strays too far, calls `put` with each of them
/// rounded afresh, in order.
template <Real R>
void keep_close(Index n, Index q, Index first, Index last, const auto& at, const auto& put) {
  if (first <= last && strays<R>(n, q, first, last, at)) rounded_roots<R>(n, q, first, last, put);
}

}  // namespace vorn::fft
