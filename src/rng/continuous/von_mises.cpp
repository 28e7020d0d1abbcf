// The von Mises distribution, by the method of Best and Fisher, in double precision whatever the output.
// A candidate angle has the cosine f = (1 + r·z) / (r + z), where z = cos(π·u); its test looks at κ·(r - f).

#include <numbers>

#include "rng/continuous/rejection.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

using std::numbers::pi;

/// Best and Fisher's candidate holds cos θ to one rounding near 1, so small angles fall on a grid of about
/// √ε, and their distribution function is off by about 0.85·√(κ·ε), with ε = 2^-53 (measured from 10^10 to
/// 10^16). From here on that exceeds 4·10^-4, which a sample of 10^7 variates can show; the same method in
/// terms of r - 1 and half angles then takes over.
constexpr double huge_concentration = 0x1p31;

bool passes(double c, double u) {
  if (c <= 0) return false;
  if (u < c * (2 - c)) return true;
  bool quotient_overflows = std::numeric_limits<double>::max() * u < c;
  return (quotient_overflows ? std::log(c) + 1 - std::log(u) : std::log(c / u) + 1) >= c;
}

template <Real T>
T with_sign(double angle, T u) {
  return T(u < T(0.5) ? -angle : angle);
}

template <Real T>
auto best_fisher_method(double kappa) {
  double tau = 1 + std::sqrt(4 * kappa * kappa + 1), rho = (tau - std::sqrt(2 * tau)) / (2 * kappa);
  double r = rho == 0 ? 1 / kappa : (1 + rho * rho) / (2 * rho);
  return [=](T u1, T u2, T u3) -> std::optional<T> {
    double z = std::cos(pi * u1), f = std::clamp((1 + r * z) / (r + z), -1.0, 1.0);
    if (!passes(kappa * (r - f), u2)) return {};
    return with_sign(std::acos(f), u3);
  };
}

/// The same in terms of r - 1, which is 1/2κ here, and of half angles.
template <Real T>
auto concentrated_method(double kappa) {
  return [excess = 0.5 / kappa](T u1, T u2, T u3) -> std::optional<T> {
    double sine = std::sin(pi / 2 * u1), cosine = std::cos(pi / 2 * u1);
    double ratio = 2 * sine * sine / (excess + 2 * cosine * cosine);  // (1 - f) / (r - 1)
    if (!passes((1 + ratio) / 2, u2)) return {};
    return with_sign(2 * std::asin(std::sqrt(excess * ratio / 2)), u3);
  };
}

template <Real T>
bool sample_von_mises(Source<T> source, std::span<T> x, double kappa) {
  if (!source.discard()) return false;
  if (kappa >= huge_concentration) return sample_by_rejection<3>(source, x, concentrated_method<T>(kappa));
  return sample_by_rejection<3>(source, x, best_fisher_method<T>(kappa));
}

}  // namespace

namespace body {

template <Real T>
void randvonmises(Index n, T concentration, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{2, !(concentration >= safe_minimum<double>)}}, info)) return;
  if (std::isinf(concentration)) {
    fill_elements(x, n, 0);
    return;
  }
  if (!sample_von_mises(Source<T>(state), std::span(x, n), concentration)) info = -3;
}
VORN_INSTANTIATE_REAL(randvonmises);

}  // namespace body
}  // namespace vorn::rng
