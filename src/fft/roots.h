// Roots of unity for the tables of the transforms: as the plans' recipes form them, or rounded from a wider
// format where those would stray too far.
#pragma once

#include <cmath>
#include <numbers>

#include "frame/wide.h"

namespace vorn::fft {

/// The R nearest 2π.
template <Real R>
inline constexpr R two_pi = R(6.283185307179586);

/// Where the recipes of the tables stay within 128 units of roundoff of the exact roots, as measured against
/// long double in stages of radices 2 to 8, first or later, over rows of every length to 16,384 in single
/// precision and 32,768 in double whose primes are at most 7.
///
/// A recurrence of `turns` loses a little at each point: up to 8,192 points the worst is 76 units in single
/// precision, and 12,800 points reach 152; up to 16,384 the worst is 122 in double, and 21,504 points reach
/// 129.
template <Real R>
inline constexpr Index longest_turns = is_single<R> ? 8192 : 16384;

/// A stage of an odd radix before the last adds up the angles of its roots and of its rows, and so their
/// errors: over 41 lengths of row, up to 47 the worst is 74 units in double precision and 76 in single; from
/// 53 to 79 it reaches 119, too near the bound for a sample to vouch for, and 83 and 89 cross it. The roots
/// of a last stage add up nothing: they stay within 24 units for every prime below 1,200, by sines or by
/// turns, so only the length of the recurrence limits them.
inline constexpr Index widest_direct = 47;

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
  for (Complex<R> point; turning.left > 0; --turning.left) {
    turning.step(point.re, point.im);
    put(point);
  }
}

/// Calls `put` with exp(-2πi·k·q/n) for k from `first` to `last`, each rounded once to R. They are formed in
/// a wider format by the recurrence of `turns`, which starts afresh from two exact points every 1,024.
template <Real R>
void rounded_roots(Index n, Index q, Index first, Index last, const auto& put) {
  using Wide = Widened<R>;
  constexpr Index restart = 1024;
  auto angle = [&](Index k) {  // within half a turn of 0, where it is known best
    auto product = static_cast<unsigned __int128>(k) * static_cast<unsigned __int128>(q);
    Index turns = Index(product % static_cast<std::uint64_t>(n));
    return Wide(0) - 2 * std::numbers::pi_v<Wide> * Wide(2 * turns > n ? turns - n : turns) / Wide(n);
  };
  Wide t = 2 * on_circle(angle(1)).im, t_squared = t * t;
  auto rounded = [](Wide cosine, Wide sine) { return Complex<R>{R(cosine), R(sine)}; };
  for (Index k = first; k <= last;) {
    Complex<Wide> seeds[2] = {on_circle(angle(k)), on_circle(angle(k + 1))};
    put(rounded(seeds[0].re, seeds[0].im));
    if (++k > last) break;
    put(rounded(seeds[1].re, seeds[1].im));
    Wide cosines[2] = {seeds[0].re, seeds[1].re}, scaled_sines[2] = {seeds[0].im / t, seeds[1].im / t};
    for (Index end = min(last + 1, k + restart - 1); ++k < end;) {
      Wide cosine = cosines[0] - t_squared * scaled_sines[1], scaled_sine = scaled_sines[0] + cosines[1];
      put(rounded(cosine, t * scaled_sine));
      cosines[0] = cosines[1], scaled_sines[0] = scaled_sines[1];
      cosines[1] = cosine, scaled_sines[1] = scaled_sine;
    }
  }
}

}  // namespace vorn::fft
