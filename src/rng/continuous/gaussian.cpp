// The Gaussian and lognormal distributions, by the transform of Box and Muller.

#include <numbers>

#include "rng/continuous/continuous.h"
#include "rng/rng.h"
#include "rng/vecmath/vecmath.h"

namespace vorn::rng {

/// Of 2m uniforms, number k gives the radius and number m + k the angle of variates k and m + k. The last
/// variate of an odd count comes first, from a pair of its own.
template <Real T>
bool sample_gaussian(Source<T> source, std::span<T> x, Exactly<T> mean, Exactly<T> sigma) {
  constexpr T two_pi = 2 * std::numbers::pi_v<T>;
  constexpr Index pairs_at_once = 64;
  if (x.size() % 2 != 0) {
    T u[2];
    if (!source.draw_positive(u)) return false;
    x.back() = mean + std::sqrt(-2 * std::log(u[0])) * sigma * std::cos(two_pi * u[1]);
  }
  Index m = std::ssize(x) / 2;
  if (m == 0) return true;
  if (!source.draw(x.first(2 * m))) return false;

  T logarithm[pairs_at_once], sine[pairs_at_once], cosine[pairs_at_once];
  for (auto [head, rest] : blocks(m, pairs_at_once)) {
    Index pairs = head.size();
    T *first = &x[head.first], *second = first + m;
    for (Index k = 0; k < pairs; ++k) {
      logarithm[k] = std::max(first[k], safe_minimum<T>);
      sine[k] = two_pi * second[k];
    }
    vlog(pairs, logarithm, logarithm);
    vsincos(pairs, sine, sine, cosine);
    for (Index k = 0; k < pairs; ++k) {
      T radius = std::sqrt(-2 * logarithm[k]) * sigma;
      first[k] = mean + radius * cosine[k];
      second[k] = mean + radius * sine[k];
    }
  }
  return true;
}
VORN_INSTANTIATE_REAL(sample_gaussian);

namespace body {

template <Real T>
void randgaussian(Index n, T mean, T variance, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{3, negative(variance)}}, info)) return;
  if (spreads_nothing(variance)) {
    fill_elements(x, n, mean);
  } else if (!sample_gaussian(Source<T>(state), std::span(x, n), mean, std::sqrt(variance))) {
    info = -4;
  }
}
VORN_INSTANTIATE_REAL(randgaussian);

template <Real T>
void randlognormal(Index n, T mean, T variance, Index* state, T* x, Index& info) {
  randgaussian(n, mean, variance, state, x, info);
  if (info == 0) vexp(n, x, x);
}
VORN_INSTANTIATE_REAL(randlognormal);

}  // namespace body
}  // namespace vorn::rng
