/*
 * Draws binomial variates and tabulates their distribution for a reference array. Both entry
 * points check the arguments and settle a certain outcome without touching the state. Otherwise a
 * Binomial supplies a window of outcomes, a starting point with its probability, and the odds that
 * lead from one outcome's probability to its neighbour's. Where the standard deviation passes
 * `widest_walk`, drawing goes to BinomialRejection, which takes only the window from it.
 */
#include "rng/discrete/binomial.h"

#include "rng/discrete/rejection.h"
#include "rng/discrete/table.h"
#include "rng/discrete/walk.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

/// The probability of m, the integer part of the mean, by Stirling's formula.
double central_probability(double n, double mean, double m) {
  double correction = stirling_correction(n, 3) - stirling_correction(n - m, 4) - stirling_correction(m, 4);
  // Needs 0 < m < n, as the root divides by both m and n - m.
  return std::sqrt(n / (two_pi * m * (n - m))) * exp_series(correction, 5) *
         std::exp(log_of_power(mean - m, m) + log_of_power(m - mean, n - m));
}

bool is_probability(double p) { return !negative(p) && p <= 1; }

/// However near p lies to 0 or 1, so many trials may give a few outcomes of the other kind.
bool outcome_is_certain(Index trials, double p) { return trials == 0 || p <= 0 || p >= 1; }
// With no trials both branches give 0, so p may then be anything.
Index certain_outcome(Index trials, double p) { return p > 0.5 ? trials : 0; }

/// Transformed rejection with squeeze, for the less likely outcome, kept to the walk's window.
class BinomialRejection {
 public:
  // At 1000 trials and p = 0.7 it counts failures instead: p_ is 0.3 and the mode ⌊1001·0.3⌋ =
  // 300.
  BinomialRejection(Index trials, double p, const Window& window)
      : trials_(trials), flipped_(p > 0.5), p_(flipped_ ? 1 - p : p), low_(window.low), high_(window.high) {
    double n = double(trials), deviation = std::sqrt(n * p_ * (1 - p_));
    b_ = 1.15 + 2.53 * deviation;
    a_ = -0.0873 + 0.0248 * b_ + 0.01 * p_;
    c_ = n * p_ + 0.5;
    log_alpha_ = std::log((2.83 + 5.1 / b_) * deviation);
    squeeze_ = 0.92 - 4.2 / b_;
    log_mode_ = log_probability(std::floor((n + 1) * p_));
  }

  std::optional<Index> operator()(double u, double v) const {
    double us = 0.5 - std::abs(u), k = std::floor((2 * a_ / us + b_) * u + c_);
    // At |u| = 0.5 `us` is 0 and k infinite, so the range is tested in floating point before the
    // conversion to Index, which would be undefined.
    if (!(k >= 0 && k < window_limit) || Index(k) > trials_) return std::nullopt;
    Index x = flipped_ ? trials_ - Index(k) : Index(k);
    // This comes before the squeeze, which would otherwise accept outcomes outside the window.
    if (x < low_ || x > high_) return std::nullopt;
    if (us >= 0.07 && v <= squeeze_) return x;
    // k, not x, goes in here, because p_ belongs to the flipped count.
    if (std::log(v) + log_alpha_ - std::log(a_ / (us * us) + b_) > log_probability(k) - log_mode_)
      return std::nullopt;
    return x;
  }

 private:
  /// ln of the probability of k, less what is the same for every k, by Stirling's formula.
  double log_probability(double k) const {
    double n = double(trials_), rest = n - k;
    return -0.5 * std::log(k * rest) - stirling_correction(k, 3) - stirling_correction(rest, 3) -
           deviance(k, n * p_) - deviance(rest, n * (1 - p_));
  }

  // `p_` is initialised from `flipped_`, so it must stay declared after it.
  Index trials_;
  bool flipped_;
  double p_;
  Index low_, high_;
  double b_ = 0, a_ = 0, c_ = 0, log_alpha_ = 0, squeeze_ = 0, log_mode_ = 0;
};

}  // namespace

Binomial::Binomial(Index trials, double p) : trials_(trials) {
  double n = double(trials), q = 1 - p, mean = n * p, shift = p > 0.5 ? window_shift : 0;
  deviation = std::sqrt(mean * q);
  Index low = clipped(mean - window_deviations * deviation - shift, 0, trials);
  Index high = clipped(window_margin + mean + window_deviations * deviation - shift, 0, trials);
  if (p <= 0.5 && low == 0) {
    window = {low, p == 0 ? 0 : high, Origin::bottom, 0, complement_power(p, n)};
  } else if (p > 0.5 && high == trials) {
    window = {low, high, Origin::top, trials, std::pow(p, n)};
  } else {
    // The start and the probability must belong to the same integer, hence the truncation in both.
    window = {low, high, Origin::middle, Index(mean), central_probability(n, mean, std::trunc(mean))};
  }
  // At p = 0.25 `odds_` is 1/3 from the bottom and 3 otherwise, while `scale_` is 1/3 in both
  // cases. `below` multiplies by `odds_` as q/p, so it does not hold for a walk from the bottom.
  odds_ = window.origin == Origin::bottom ? p / q : q / p;
  scale_ = window.origin == Origin::bottom ? odds_ : 1 / odds_;
}

namespace body {

template <Real T>
void randbinomial(Index n, Index ntrial, T p, Index* state, Index* x, Index& info) {
  // p is checked only when there are trials, unlike in the reference routine below.
  if (!variates_wanted(n, {{2, ntrial < 0}, {3, ntrial > 0 && !is_probability(p)}}, info)) return;
  if (outcome_is_certain(ntrial, p)) {
    fill_elements(x, n, certain_outcome(ntrial, p));
  } else if (std::sqrt(double(ntrial) * p * (1 - double(p))) > widest_walk) {
    if (!sample_by_transformed_rejection(Source<T>(state), std::span(x, n),
                                         BinomialRejection(ntrial, p, Binomial(ntrial, p).window)))
      info = -4;
  } else if (!sample_by_walking(
                 Source<T>(state), std::span(x, n), [=] { return Binomial(ntrial, p); }, ntrial, p)) {
    info = -4;
  }
}
VORN_INSTANTIATE_REAL(randbinomial);

template <Real T>
void randbinomialreference(Index ntrial, T p, T* ref, Index& lref, Index& info) {
  info = -first_illegal({{2, !is_probability(p)}, {1, ntrial < 0}});
  if (info != 0) return;
  Header header{Marker::binomial, {encoded(ntrial), p, 0}};
  if (outcome_is_certain(ntrial, p))
    return tabulate_certainty(certain_outcome(ntrial, p), header, ref, {lref, 4}, info);
  Binomial law(ntrial, p);
  if (law.window.origin == Origin::top) law.window.probability = T(law.window.probability);
  // The deviation is truncated before it is multiplied: 3.9 gives 20·3 + 30 = 90.
  tabulate(law, header, 20 * Index(law.deviation) + 30, ref, {lref, 4}, info);
}
VORN_INSTANTIATE_REAL(randbinomialreference);

}  // namespace body
}  // namespace vorn::rng
