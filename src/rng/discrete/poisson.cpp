// The Poisson distribution. Its square root and e^-λ are taken in the precision of the routine.

#include "rng/discrete/rejection.h"
#include "rng/discrete/table.h"
#include "rng/discrete/walk.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

template <Real T>
double reach(T lambda) {
  return window_deviations * std::sqrt(lambda);
}

template <Real T>
bool is_rate(T lambda) {
  return negligible<double>(lambda) || (lambda > 0 && lambda + reach(lambda) + window_margin < window_limit);
}

class Poisson {
 public:
  template <Real T>
  explicit Poisson(T lambda) : lambda_(lambda) {
    Index low = max(0, Index(lambda_ - reach(lambda))), high = Index(lambda_ + reach(lambda) + window_margin);
    if (low == 0) {
      window = {low, high, Origin::bottom, 0, std::exp(-lambda)};
    } else {
      window = {low, high, Origin::middle, Index(lambda_), probability_of_mode()};
    }
  }

  double above(double p, Index k) const { return p * lambda_ / double(k + 1); }
  double below(double p, Index k) const { return p * double(k) / lambda_; }

  /// above(1, k), from the reciprocal of k + 1.
  double rise(Index, double reciprocal) const { return lambda_ * reciprocal; }

  /// The roundings of `above` and `below` beyond those of their factors, which are the same at each call, and
  /// those of `rise` with its reciprocal's.
  static constexpr int roundings_above = 2, roundings_below = 2, roundings_of_rise = 3;

  Window window;

 private:
  double probability_of_mode() const {
    double m = std::trunc(lambda_), excess = lambda_ - m;
    return std::exp(log_of_power(excess, m) - excess - stirling_correction(m, 3)) / std::sqrt(two_pi * m);
  }

  double lambda_;
};

}  // namespace

namespace body {

template <Real T>
void randpoisson(Index n, T lambda, Index* state, Index* x, Index& info) {
  if (!variates_wanted(n, {{2, !is_rate(lambda)}}, info)) return;
  if (negligible<double>(lambda)) {
    fill_elements(x, n, 0);
  } else if (std::sqrt(double(lambda)) > widest_walk) {
    if (!sample_by_transformed_rejection(Source<T>(state), std::span(x, n),
                                         PoissonRejection(lambda, Poisson(lambda).window)))
      info = -3;
  } else if (!sample_by_walking(
                 Source<T>(state), std::span(x, n), [=] { return Poisson(lambda); }, lambda)) {
    info = -3;
  }
}
VORN_INSTANTIATE_REAL(randpoisson);

template <Real T>
void randpoissonreference(T lambda, T* ref, Index& lref, Index& info) {
  info = is_rate(lambda) ? 0 : -1;
  if (info != 0) return;
  Header header{Marker::poisson, {lambda, 0, 0}};
  if (negligible<double>(lambda)) return tabulate_certainty(0, header, ref, {lref, 3}, info);
  // A table's window is measured by its width, so its top may lie one below the walk's.
  Poisson law(lambda);
  double d = reach(lambda);
  law.window.high = law.window.low + Index(window_margin + std::min<double>(lambda, d) + d);
  tabulate(law, header, Index(20 * std::sqrt(lambda) + 30), ref, {lref, 3}, info);
}
VORN_INSTANTIATE_REAL(randpoissonreference);

}  // namespace body
}  // namespace vorn::rng
