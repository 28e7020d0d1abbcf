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
