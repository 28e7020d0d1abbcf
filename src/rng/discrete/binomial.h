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

  /// The roundings of `above` beyond those of its factors, which are the same at each call.
  static constexpr int roundings_above = 3;

  Window window;
  double deviation;

 private:
  Index trials_;
  double odds_;  ///< p/q for a walk from the bottom, otherwise q/p
};

}  // namespace vorn::rng
