// The gamma distribution, and those built on it: chi-squared, F and Student's t.

#include "rng/continuous/continuous.h"
#include "rng/continuous/rejection.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

/// Beyond this the candidates of Best's method overflow, and none would ever be accepted.
template <Real T>
constexpr T largest_shape = std::numeric_limits<T>::max() / 16;

/// Best's algorithm XG, for a shape above 1.
template <Real T>
auto best_method(T shape, T scale) {
  struct Candidate {
    T x, y, z, variate;
  };
  T b = shape - 1, c = 3 * shape - T(0.75);
  auto propose = [=](T u, T v) {
    T w = u - u * u;
    if (w <= 0) return Candidate{-1, 0, 0, 0};
    T y = (u - T(0.5)) * std::sqrt(c / w), x = b + y;
    return Candidate{x, y, 64 * w * w * w * v * v, x * scale};
  };
  auto squeeze = [](const Candidate& k) {
    bool possible = k.x > 0, sure = (k.z < 1 - 2 * k.y * k.y / k.x) | (k.z <= 0);
    return Verdict{.accepted = bool(possible & sure), .doubtful = possible > sure};
  };
  auto test = [=](const Candidate& k) {
    T log_ratio = shape < huge_shape<T> ? std::log(k.x / b) : std::log1p(k.y / b);
    return std::log(k.z) < 2 * (b * log_ratio - k.y);
  };
  return Squeezed{propose, squeeze, test};
}

/// t·(u/p)^(1/a)·scale where all but the scale lies below the underflow limit. A variate is positive: one
/// below the least number that the format holds is that number.
template <Real T>
[[gnu::noinline]] T underflowing_variate(T u, T p, T inverse, T t, T scale) {
  using Wide = long double;
  Wide logarithm = (std::log(Wide(u)) - std::log(Wide(p))) * Wide(inverse) + std::log(Wide(t));
  return std::max(T(std::exp(logarithm + std::log(Wide(scale)))), std::numeric_limits<T>::denorm_min());
}

/// For a shape a below 1. The envelope is x^(a-1) up to t = 1 - a, with mass p, and t^(a-1)·e^-x beyond.
/// A candidate is accepted if v < e^-y.
template <Real T>
auto two_piece_method(T a, T scale) {
  struct Candidate {
    T y, v, variate;
  };
  constexpr T infinity = std::numeric_limits<T>::infinity();
  T t = 1 - a, p = t / (std::exp(a - 1) * a + t), inverse = 1 / a;
  T underflowing = p * std::pow(safe_minimum<T> / t, a);
  auto propose = [=](T u, T v) {
    if (u >= 1) return Candidate{infinity, v, 0};
    // For a small shape much of the mass lies below the underflow limit, where x is formed in a wider
    // exponent range so that its product with the scale takes every value that the format can hold.
    if (u <= underflowing) return Candidate{-infinity, v, underflowing_variate(u, p, inverse, t, scale)};
    T x = u <= p ? t * std::pow(u / p, inverse) : t + std::log((1 - p) / (1 - u));
    return Candidate{u <= p ? x : t * std::log(x / t), v, x * scale};
  };
  auto squeeze = [](const Candidate& k) {
    bool sure = k.y < 1 - k.v, possible = k.y < 1 / k.v - 1;
    return Verdict{.accepted = sure, .doubtful = possible > sure};
  };
  auto test = [](const Candidate& k) { return k.y < -std::log(k.v); };
  return Squeezed{propose, squeeze, test};
}

template <Real T>
bool sample_gamma(Source<T> source, std::span<T> x, T shape, T scale) {
  if (!source.discard()) return false;
  if (shape < 1) return sample_by_rejection<2>(source, x, two_piece_method(shape, scale));
  if (shape > 1) return sample_by_rejection<2>(source, x, best_method(shape, scale));
  if (!source.draw_positive(x)) return false;
  for (T& u : x) u = 0 - std::log(u) * scale;
  return true;
}

/// A chi-squared variate of 2 degrees of freedom is 0 at a uniform of 1. As a divisor it stands for the one
/// of the largest uniform below 1, so that the quotient stays finite; and one below twice the underflow
/// limit, which a few degrees of freedom give once in 10^150 draws, stands for that limit.
template <Real T>
T divisor(T chi_squared) {
  return chi_squared > 0 ? std::max(chi_squared, 2 * safe_minimum<T>) : 2 * unit_roundoff<T>;
}

/// All the numerators are drawn first. A quotient too large for the format, which takes a denominator at the
/// least that the method gives, is the largest number.
template <Real T>
bool sample_f(Source<T> source, std::span<T> x, Index df1, Index df2) {
  if (!sample_chi_squared(source, x, df1)) return false;
  T denominator[block_size];
  for (auto [head, rest] : blocks(std::ssize(x), block_size)) {
    if (!sample_chi_squared(source, std::span(denominator, head.size()), df2)) return false;
    T* ratio = &x[head.first];
    for (Index i = 0; i < head.size(); ++i)
      ratio[i] =
          std::min((ratio[i] * T(df2)) / (divisor(denominator[i]) * T(df1)), std::numeric_limits<T>::max());
  }
  return true;
}

template <Real T>
bool sample_student(Source<T> source, std::span<T> x, Index df) {
  auto take = [&](Index count, T* chi) {
    if (!sample_gaussian(source, x.first(count)) || !sample_chi_squared(source, std::span(chi, count), df))
      return false;
    for (Index i = 0; i < count; ++i) x[i] *= std::sqrt(T(df) / divisor(chi[i]));
    x = x.subspan(count);
    return true;
  };
  if (!source.discard()) return false;
  // Long runs keep their chi-squared variates in the part of the output that is still empty.
  for (Index half = std::ssize(x) / 2; half > block_size; half /= 2)
    if (!take(half, &x[half])) return false;
  T block[block_size];
  while (!x.empty())
    if (!take(min(std::ssize(x), block_size), block)) return false;
  return true;
}

}  // namespace

template <Real T>
bool sample_chi_squared(Source<T> source, std::span<T> x, Index df) {
  return sample_gamma<T>(source, x, T(df) / 2, 2);
}
VORN_INSTANTIATE_REAL(sample_chi_squared);

namespace body {

template <Real T>
void randgamma(Index n, T shape, T scale, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{2, !(shape > 0 && shape <= largest_shape<T>)}, {3, scale <= 0}}, info)) return;
  if (!sample_gamma(Source<T>(state), std::span(x, n), shape, scale)) info = -4;
}
VORN_INSTANTIATE_REAL(randgamma);

template <Real T>
void randchisquared(Index n, Index df, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{2, df <= 0}}, info)) return;
  if (!sample_chi_squared(Source<T>(state), std::span(x, n), df)) info = -3;
}
VORN_INSTANTIATE_REAL(randchisquared);

template <Real T>
void randf(Index n, Index df1, Index df2, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{2, df1 <= 0}, {3, df2 <= 0}}, info)) return;
  if (!sample_f(Source<T>(state), std::span(x, n), df1, df2)) info = -4;
}
VORN_INSTANTIATE_REAL(randf);

template <Real T>
void randstudentst(Index n, Index df, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{2, df <= 0}}, info)) return;
  if (!sample_student(Source<T>(state), std::span(x, n), df)) info = -3;
}
VORN_INSTANTIATE_REAL(randstudentst);

}  // namespace body
}  // namespace vorn::rng
