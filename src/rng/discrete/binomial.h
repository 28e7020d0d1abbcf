// The number of successes in n trials of probability p.
#pragma once

#include "rng/discrete/law.h"

namespace vorn::rng {

class Binomial {
 public:
  Binomial(Index trials, double p);

  double above(double p, Index k) const {
    if (window.origin == Origin::bottom) return p * odds_ * double(trials_ - k) / double(k + 1);
    return p * double(trials_ - k) / (double(k + 1) * odds_);
  }
  double below(double p, Index k) const { return p * odds_ * double(k) / double(trials_ - k + 1); }

  /// above(1, k), from the reciprocal of k + 1.
  double rise(Index k, double reciprocal) const { return scale_ * double(trials_ - k) * reciprocal; }

  /// The roundings of `above` and `below` beyond those of their factors, which are the same at each call, and
  /// those of `rise` with its scale's and its reciprocal's.
  static constexpr int roundings_above = 3, roundings_below = 3, roundings_of_rise = 5;

  Window window;
  double deviation;

 private:
  Index trials_;
  double odds_;   ///< p/q for a walk from the bottom, otherwise q/p
  double scale_;  ///< p/q: odds_ for a walk from the bottom, otherwise 1/odds_
};

}  // namespace vorn::rng
