// The beta distribution, by a rejection method that suits its shapes p and q. All but Jöhnk's work with them
// in the order a <= b, and mirror their variate if that `swapped` them.

#include "rng/continuous/rejection.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

// Cheng's constants ln 4 and 1 + ln 5 have their single-precision values in both precisions.
constexpr float log_4 = 1.3862944f, one_plus_log_5 = 2.609438f;

/// With both shapes below this, nearly every pair of Jöhnk's powers would underflow.
constexpr double tiny_shape = 1e-5;

/// The last tests of BB, BC and the switching method multiply the logarithm of a quotient near 1 by a shape,
/// so the rounding of the quotient moves them by about b·u. From the shape b returned here on, the
/// distribution function of their variates would be off by more than 4·10^-4, which a sample of 10^7 variates
/// can show, and algorithm BA in long double takes over. Measured against BA with 4·10^6 variates each: BB (a
/// = 3, 1000) and BC (a = 1) depart from about b·u = 2^-7 on, the switching method (a = 0.5) from 2^-11, in
/// double (b from 10^11 to 10^18) and, for BB and the switching method, in single precision (b from 10^3 to
/// 10^9).
template <Real T>
constexpr T huge_shape_for(T a, T b) {
  return (a < 1 && b > 1 ? 0x1p-11 : 0x1p-7) / unit_roundoff<T>;
}

/// Jöhnk's method, for shapes below 1/2.
template <Real T>
auto johnk_method(T p, T q) {
  return [p_inverse = 1 / p, q_inverse = 1 / q](T u1, T u2) -> std::optional<T> {
    T x = std::pow(u1, p_inverse), sum = x + std::pow(u2, q_inverse);
    if (sum > 1 || sum <= 0) return {};
    return x / sum;
  };
}

/// The same on the logarithms of the powers.
template <Real T>
auto logarithmic_johnk_method(T p, T q) {
  return [=](T u1, T u2) {
    T log_x = std::log(u1) / p, log_y = std::log(u2) / q;
    return accept_if(std::exp(log_x) + std::exp(log_y) <= 1, 1 / (1 + std::exp(log_y - log_x)));
  };
}

/// Cheng's algorithm BB, for a > 1.
template <Real T>
auto cheng_bb_method(T a, T b, bool swapped) {
  T alpha = a + b, beta = std::sqrt((alpha - 2) / (2 * a * b - alpha)), gamma = a + 1 / beta;
  return [=](T u1, T u2) -> std::optional<T> {
    if (u1 == 1) return {};
    T v = beta * std::log(u1 / (1 - u1)), w = a * std::exp(v), z = u1 * u1 * u2;
    T r = gamma * v - log_4, s = a + r - w, x = (swapped ? b : w) / (b + w);
    if (5 * z <= s + one_plus_log_5) return x;
    T t = std::log(z);
    return accept_if(t <= s || r + alpha * std::log(alpha / (b + w)) >= t, x);
  };
}

/// For a < 1 < b. The envelope is x^(a-1) up to t, with mass p, and t^(a-1)·(1-x)^(b-1) beyond.
template <Real T>
auto switching_method(T a, T b, bool swapped) {
  T t = (1 - a) / (b - a + 1), p = b * t / (b * t + a * std::pow(1 - t, b));
  return [=](T u1, T u2) {
    T x = u1 <= p ? t * std::pow(u1 / p, 1 / a) : 1 - (1 - t) * std::pow((1 - u1) / (1 - p), 1 / b);
    T log_ratio = u1 <= p ? (b - 1) * std::log(1 - x) : (a - 1) * std::log(x / t);
    return accept_if(std::log(u2) <= log_ratio, swapped ? 1 - x : x);
  };
}

/// Cheng's algorithm BC, for b <= 1 or a = 1.
template <Real T>
auto cheng_bc_method(T a, T b, bool swapped) {
  constexpr T quarter = 0.25, half = 0.5;
  T alpha = a + b, beta = 1 / a, delta = 1 + b - a;
  T k1 = delta * (T(0.0138889) + T(0.0416667) * a) / (b * beta - T(0.777778));
  T k2 = quarter + (half + quarter / delta) * a;
  // From this u1 on w would overflow, and the test takes its limit form.
  T overflowing = 1 / (1 + std::pow(b / (std::numeric_limits<T>::max() * a), a));
  T limit_bound = std::pow(1 + a / b, alpha);

  return [=](T u1, T u2) -> std::optional<T> {
    if (u1 == 1) return {};
    T y = u1 * u2, z = u1 * y;
    if (u1 < half ? z <= 0 || quarter * u2 - y + z >= k1 : z >= k2) return {};
    if (u1 >= overflowing) return accept_if(4 * z <= limit_bound, T(swapped ? 1 : 0));
    T v = beta * std::log(u1 / (1 - u1)), w = b * std::exp(v), x = (swapped ? w : a) / (a + w);
    if (u1 >= half && z <= quarter) return x;
    T bound = alpha * (std::log(alpha / (a + w)) + v) - log_4;
    return accept_if(z - 1 <= bound || (z - 1 <= z * bound && std::log(z) <= bound), x);
  };
}

/// Cheng's algorithm BA, for a huge b and any a. The product of the shapes needs the range of a long double.
template <Real T>
auto cheng_ba_method(long double a, long double b, bool swapped) {
  long double alpha = a + b, beta = a > 1 ? std::sqrt((alpha - 2) / (2 * a * b - alpha)) : 1 / a;
  return [=](long double u1, long double u2) -> std::optional<T> {
    if (u1 == 1) return {};
    long double v = beta * std::log(u1 / (1 - u1)), w = a * std::exp(v);
    long double bound = (a + 1 / beta) * v - alpha * std::log1p(a * std::expm1(v) / alpha) - log_4;
    return accept_if(std::log(u1 * u1 * u2) <= bound, T((swapped ? b : w) / (b + w)));
  };
}

template <Real T>
bool sample_beta(Source<T> source, std::span<T> x, T p, T q) {
  if (!source.discard()) return false;
  auto [a, b] = std::minmax(p, q);
  bool swapped = q < p;
  auto sample_by = [&](auto method) { return sample_by_rejection<2>(source, x, method); };
  if (b < T(tiny_shape)) return sample_by(logarithmic_johnk_method(p, q));
  if (b < T(0.5)) return sample_by(johnk_method(p, q));
  if (b >= huge_shape_for(a, b)) return sample_by(cheng_ba_method<T>(a, b, swapped));
  if (a > 1) return sample_by(cheng_bb_method(a, b, swapped));
  if (a < 1 && b > 1) return sample_by(switching_method(a, b, swapped));
  return sample_by(cheng_bc_method(a, b, swapped));
}

}  // namespace

namespace body {

template <Real T>
void randbeta(Index n, T shape1, T shape2, Index* state, T* x, Index& info) {
  auto illegal = [](T shape) { return !std::isfinite(shape) || shape <= unit_roundoff<T>; };
  if (!variates_wanted(n, {{2, illegal(shape1)}, {3, illegal(shape2)}}, info)) return;
  if (!sample_beta(Source<T>(state), std::span(x, n), shape1, shape2)) info = -4;
}
VORN_INSTANTIATE_REAL(randbeta);

}  // namespace body
}  // namespace vorn::rng
