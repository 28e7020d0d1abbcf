// Transformed rejection for the laws whose walk would be long. A candidate comes from a pair of uniforms, by
// a hat of the form a/(1/2 - |u|)² + b round the mode, and a squeeze accepts most of them without a
// logarithm. The walk keeps the laws of a narrower spread, which it inverts in a time that grows with it.
#pragma once

#include <cmath>
#include <optional>

#include "rng/continuous/rejection.h"
#include "rng/discrete/law.h"

namespace vorn::rng {

/// Above this standard deviation a walk that cannot retrace its steps takes more than some 45 microseconds,
/// and the laws reject instead.
inline constexpr double widest_walk = 1024;

/// ln(1 + d) - d, without the loss of the difference where d is small.
inline double log1p_less(double d) {
  if (std::abs(d) > 0.01) return std::log1p(d) - d;
  double power = d * d, sum = 0;
  for (int j = 2; j <= 10; ++j, power *= -d) sum += power / j;
  return -sum;
}

/// x ln(x/μ) + μ - x, the deviance of a count x from a mean μ, without the loss of either difference.
inline double deviance(double x, double mean) { return -x * log1p_less((mean - x) / x); }

/// The Poisson by transformed rejection with squeeze, kept to a window, for a mean of at least 10.
class PoissonRejection {
 public:
  PoissonRejection(double lambda, const Window& window)
      : lambda_(lambda),
        b_(0.931 + 2.53 * std::sqrt(lambda)),
        a_(-0.059 + 0.02483 * b_),
        log_inverse_alpha_(std::log(1.1239 + 1.1328 / (b_ - 3.4))),
        squeeze_(0.9277 - 3.6224 / (b_ - 2)),
        window_(window) {}

  std::optional<Index> operator()(double u, double v) const {
    double us = 0.5 - std::abs(u), k = std::floor((2 * a_ / us + b_) * u + lambda_ + 0.43);
    if (!(k >= double(window_.low) && k <= double(window_.high))) return std::nullopt;
    if (us >= 0.07 && v <= squeeze_) return Index(k);
    if (us < 0.013 && v > us) return std::nullopt;
    // ln of λ^k e^-λ / k!, by Stirling's formula for k!.
    double log_probability = -deviance(k, lambda_) - 0.5 * std::log(two_pi * k) - stirling_correction(k, 3);
    if (std::log(v) + log_inverse_alpha_ - std::log(a_ / (us * us) + b_) > log_probability)
      return std::nullopt;
    return Index(k);
  }

 private:
  double lambda_, b_, a_, log_inverse_alpha_, squeeze_;
  Window window_;
};

/// Fills `x` with what `candidate(u, v)` accepts of pairs of uniforms, u taken down into (-1/2, 1/2). No draw
/// holds more pairs than there are variates missing.
template <Real T>
[[nodiscard]] bool sample_by_transformed_rejection(Source<T> source, std::span<Index> x, auto candidate) {
  constexpr Index most = most_candidates<2>;
  T block[2 * most];
  Rejections rejections;
  while (!x.empty()) {
    Index candidates = min(std::ssize(x), most), kept = 0;
    std::span<T> u(block, 2 * candidates);
    if (!source.draw_positive(u)) return false;
    for (Index i = 0; i < candidates; ++i) {
      std::optional<Index> k = candidate(double(u[2 * i]) - 0.5, double(u[2 * i + 1]));
      if (k) x[kept++] = *k;
    }
    if (!rejections.bearable(candidates, kept)) return false;
    x = x.subspan(kept);
  }
  return true;
}

}  // namespace vorn::rng
