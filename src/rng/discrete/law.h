// A law is a discrete distribution as the walk and the table builder see it: a window of values round the
// mean, the probability of one of them, and the steps to the neighbours' probabilities. All is in doubles.
#pragma once

#include <numbers>
#include <span>

#include "frame/scalar.h"

namespace vorn::rng {

/// Where in its window a walk starts.
enum class Origin { bottom, middle, top };

struct Window {
  Index low, high;  ///< both inside
  Origin origin;
  Index start;
  double probability;  ///< of `start`

  Index size() const { return high - low + 1; }
};

/// Given the probability p of k, `above(p, k)` is that of k + 1 and `below(p, k)` that of k - 1.
template <class L>
concept Law = requires(const L& law, double p, Index k) {
  { law.window } -> std::convertible_to<Window>;
  { law.above(p, k) } -> std::same_as<double>;
  { law.below(p, k) } -> std::same_as<double>;
};

/// The sum of the probabilities from the start down to the bottom of the window.
double mass_up_to_start(const Law auto& law) {
  double p = law.window.probability, sum = p;
  for (Index k = law.window.start; k > law.window.low; --k) {
    p = law.below(p, k);
    sum += p;
  }
  return sum;
}

/// A window reaches this many standard deviations from the mean, and a margin further on the side of the
/// longer tail; where that is the lower, the whole window is shifted down.
inline constexpr double window_deviations = 7.15, window_margin = 8.5, window_shift = 7.5;

/// A window that would reach beyond this does not fit the integers.
inline constexpr double window_limit = 0x1p63;

/// The integer part of x, brought into the range from `low` to `high`.
inline Index clipped(double x, Index low, Index high) {
  return x < double(high) ? std::clamp(Index(x), low, high) : high;
}

inline constexpr double two_pi = 2 * std::numbers::pi;

/// ln x! less Stirling's formula, to this many terms of the series.
inline double stirling_correction(double x, int terms) {
  constexpr double coefficients[] = {1.0 / 12, 1.0 / 360, 1.0 / 1260, 1.0 / 1680, 1.0 / 1188};
  double y = 1 / (x * x), sum = 0;
  for (int i = terms - 1; i >= 0; --i) sum = coefficients[i] - sum * y;
  return sum / x;
}

/// e^d for a small d, to this degree.
inline double exp_series(double d, int degree) {
  double sum = 1, term = 1;
  for (int k = 1; k <= degree; ++k) {
    term = term * d / k;
    sum += term;
  }
  return sum;
}

/// ln (1 + excess/n)^n. The power of the rounded quotient would lose n·eps.
inline double log_of_power(double excess, double n) { return n * std::log1p(excess / n); }

/// (1 - p)^n, without that loss where 1 - p is not exact.
inline double complement_power(double p, double n) {
  double q = 1 - p;
  return 1 - q == p ? std::pow(q, n) : std::exp(n * std::log1p(-p));
}

}  // namespace vorn::rng
