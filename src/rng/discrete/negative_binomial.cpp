// The number of outcomes of probability p before the m-th outcome of probability q = 1 - p.

#include "rng/discrete/rejection.h"
#include "rng/discrete/table.h"
#include "rng/discrete/walk.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

struct Moments {
  double p, q, mean, deviation;

  Moments(Index m, double probability)
      : p(probability), q(1 - p), mean(double(m) * p / q), deviation(std::sqrt(mean / q)) {}

  /// The tail is geometric, so the window reaches further than the deviation alone would ask.
  double top() const { return window_margin + mean + window_deviations * deviation + 20.15 * p / q; }
  Index advised_length() const { return Index(30 * p / q + 20 * deviation) + 28; }
};

/// Whether p is a probability below 1, and far enough from it for window and table to fit the integers.
bool is_legal(Index m, double p) {
  return (p <= 0 && !negative(p)) || (p > 0 && p < 1 && 2 * Moments(max(m, 0), p).top() < window_limit);
}

/// However small p is, so many trials may give a few outcomes of probability p.
bool outcome_is_certain(Index m, double p) { return m == 0 || p <= 0; }

class NegativeBinomial {
 public:
  static constexpr bool tabulates_by_differences = true;

  NegativeBinomial(Index m, double p) : m_(m), p_(p) {
    Moments moments(m, p);
    Index low = max(0, Index(moments.mean - window_deviations * moments.deviation));
    Index high = Index(moments.top());
    // With p very near 1 the window can reach down to a 0 whose probability underflows.
    if (double chance_of_none = complement_power(p, double(m)); low == 0 && std::isnormal(chance_of_none)) {
      window = {low, high, Origin::bottom, 0, chance_of_none};
    } else {
      window = {low, high, Origin::middle, Index(moments.mean),
                central_probability(std::trunc(moments.mean))};
    }
  }

  double above(double p, Index k) const { return p * p_ * (double(m_) + double(k)) / double(k + 1); }
  double below(double p, Index k) const { return p * double(k) / ((double(m_ - 1) + double(k)) * p_); }

  Window window;

 private:
  /// Of a value k near the mean, by Stirling's formula.
  double central_probability(double k) const {
    double a = double(m_ - 1), q = 1 - p_, excess = p_ * a - q * k;
    double correction = stirling_correction(a + k, 3) - stirling_correction(a, 3) - stirling_correction(k, 3);
    return q * std::sqrt((a + k) / (two_pi * a * k)) * exp_series(correction, 4) *
           std::exp(log_of_power(-excess, a) + log_of_power(excess, k));
  }

  Index m_;
  double p_;
};

/// Uniforms one at a time, from blocks drawn as they run out.
template <Real T>
class Stream {
 public:
  explicit Stream(Source<T> source) : source_(source) {}

  [[nodiscard]] bool next(double& u) {
    if (at_ == block_size) {
      if (!source_.draw_positive(block_)) return false;
      at_ = 0;
    }
    u = double(block_[at_++]);
    return true;
  }

 private:
  Source<T> source_;
  T block_[block_size];
  Index at_ = block_size;
};

/// A Poisson variate of a gamma variate of shape m and scale p/q. The gamma is Marsaglia and Tsang's, from a
/// Gaussian by Box and Muller; the Poisson is transformed rejection, or below a mean of 10 inversion from 0.
/// Either stays inside the walk's window.
template <Real T>
bool sample_poisson_of_gamma(Source<T> source, std::span<Index> x, Index m, double p, const Window& window) {
  Stream<T> stream(source);
  double d = double(m) - 1.0 / 3, c = 1 / std::sqrt(9 * d), scale = p / (1 - p);
  Rejections rejections;
  for (Index& variate : x) {
    for (;;) {
      double u1, u2, u3, lambda;
      if (!stream.next(u1) || !stream.next(u2) || !stream.next(u3)) return false;
      double z = std::sqrt(-2 * std::log(u1)) * std::cos(two_pi * u2), v = 1 + c * z;
      bool gamma_accepted = v > 0 && std::log(u3) < z * z / 2 + d - d * v * v * v + 3 * d * std::log(v);
      bool accepted = false;
      if (gamma_accepted) {
        lambda = d * v * v * v * scale;
        if (lambda < 10) {
          double u, term = std::exp(-lambda), sum = term;
          if (!stream.next(u)) return false;
          Index k = 0;
          for (; u > sum && k < 200; ++k) sum += term *= lambda / double(k + 1);
          variate = k;
          accepted = k >= window.low && k <= window.high;
        } else {
          PoissonRejection law(lambda, window);
          std::optional<Index> k;
          while (!k) {
            double u, v;
            if (!stream.next(u) || !stream.next(v) || !rejections.bearable(1, 0)) return false;
            k = law(u - 0.5, v);
          }
          variate = *k;
          accepted = true;
        }
      }
      if (!rejections.bearable(1, accepted)) return false;
      if (accepted) break;
    }
  }
  return true;
}

}  // namespace

namespace body {

template <Real T>
void randnegativebinomial(Index n, Index m, T p, Index* state, Index* x, Index& info) {
  if (!variates_wanted(n, {{2, m < 0}, {3, !is_legal(m, p)}}, info)) return;
  if (outcome_is_certain(m, p)) {
    fill_elements(x, n, 0);
    return;
  }
  bool drawn = Moments(m, p).deviation > widest_walk
                   ? sample_poisson_of_gamma(Source<T>(state), std::span(x, n), m, double(p),
                                             NegativeBinomial(m, p).window)
                   : sample_by_walking(
                         Source<T>(state), std::span(x, n), [=] { return NegativeBinomial(m, p); }, m, p);
  if (!drawn) info = -4;
}
VORN_INSTANTIATE_REAL(randnegativebinomial);

template <Real T>
void randnegativebinomialreference(Index m, T p, T* ref, Index& lref, Index& info) {
  info = -first_illegal({{2, !is_legal(m, p)}, {1, m < 0}});
  if (info != 0) return;
  Header header{Marker::negative_binomial, {encoded(m), p, 0}};
  if (p <= 0) return tabulate_certainty(0, header, ref, {lref, 4}, info);
  tabulate(NegativeBinomial(m, p), header, Moments(m, p).advised_length(), ref, {lref, 4}, info);
}
VORN_INSTANTIATE_REAL(randnegativebinomialreference);

}  // namespace body
}  // namespace vorn::rng
