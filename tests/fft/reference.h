// The discrete Fourier transform from its definition, in long double, and ways to compare results.
#pragma once

#include <numbers>

#include "fft/factors.h"
#include "support/oracles.h"

namespace vorn::test {

using Exact = Complex<long double>;

/// In units of roundoff. Only the long sums of a large prime factor come near it.
inline constexpr double tolerance = 16;

/// How far a twiddle of the tables may stray from the exact root, in units of roundoff.
inline constexpr double table_bound = 128;

/// exp(sign·2πi·k/n).
inline Exact root(int sign, Index k, Index n) {
  long double angle = 2 * std::numbers::pi_v<long double> * (k % n) / n;
  return {std::cos(angle), sign * std::sin(angle)};
}

/// The points phi + j·theta of the circle for j = 0 .. n, as the tables form them in R: from one sine and
/// cosine of theta (and one of phi, if it is not 0), by two chains of cos(x + 2θ) = cos x - t·sin(x + θ) and
/// sin(x + 2θ) = sin x + t·cos(x + θ) with t = 2·sin θ and the sines held divided by t. Either chain runs
/// whole.
template <Real R>
std::vector<Complex<R>> chained_row(Index n, R phi, R theta) {
  std::vector<Complex<R>> e(n + 1);
  R s = std::sin(theta), c = std::cos(theta), t = s + s, even, even_sine, odd, odd_sine;
  if (phi == 0) {
    e[0] = {1, 0}, e[1] = {c, s};
    even = 1, even_sine = R(0.5), odd = c, odd_sine = 0;
  } else {
    R sp = std::sin(phi), cp = std::cos(phi);
    e[0] = {cp, sp}, e[1] = {c * cp - s * sp, s * cp + c * sp};
    even = cp, even_sine = e[1].im / t, odd = e[1].re, odd_sine = sp / t;
  }
  if (n == 1) return e;
  R t_squared = t * t;
  even = even - even_sine * t_squared, e[2].re = even;
  for (Index m = 4; m <= n; m += 2) {
    even_sine = even_sine + even, even = even - t_squared * even_sine;
    e[m].re = even, e[m - 1].im = t * even_sine;
  }
  if (n % 2 == 1) e[n].im = (even_sine + even) * t;
  for (Index m = 3; m <= n; m += 2) {
    odd_sine = odd_sine + odd, odd = odd - t_squared * odd_sine;
    e[m].re = odd, e[m - 1].im = t * odd_sine;
  }
  if (n % 2 == 0) e[n].im = t * (odd_sine + odd);
  return e;
}

/// Transforms a contiguous array along the axis that has length n and stride `stride`.
inline std::vector<Exact> direct_transform(const std::vector<Exact>& x, int sign, Index n, Index stride = 1) {
  std::vector<Exact> roots, y(x.size(), Exact(0));
  for (Index k = 0; k < n; ++k) roots.push_back(root(sign, k, n));
  for (Index i = 0; i < std::ssize(x); ++i) {
    Index k = i / stride % n;
    const Exact* line = &x[i - k * stride];
    for (Index j = 0, power = 0; j < n; ++j, power += power + k < n ? k : k - n)
      y[i] += line[j * stride] * roots[power];
  }
  return y;
}

/// ‖got - scale·expected‖ / ‖scale·expected‖ in units of roundoff, where `got(i)` is element i.
template <Scalar T>
double transform_error(const auto& got, const std::vector<Exact>& expected, long double scale = 1) {
  Index n = std::ssize(expected);
  return relative_error(Dense<T>(n, 1, [&](Index i, Index) { return got(i); }),
                        Dense<Exact>(n, 1, [&](Index i, Index) { return scale * expected[i]; }));
}

/// Values that T holds exactly.
template <Scalar T>
std::vector<Exact> random_sequence(Index n) {
  Random random(n);
  std::vector<Exact> x;
  for (Index i = 0; i < n; ++i) x.emplace_back(random.uniform<T>());
  return x;
}

inline Index product_of(const fft::Factors& factors) {
  Index n = 1;
  for (Index factor : factors) n *= factor;
  return n;
}

}  // namespace vorn::test
