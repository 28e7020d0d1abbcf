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
