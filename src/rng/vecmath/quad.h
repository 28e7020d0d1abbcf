// Two series in quadruple precision, from which the compiler builds the tables of the array functions.
#pragma once

namespace vorn::rng::quad {

using Quad = __float128;

/// Enough for 113 bits over the ranges below.
inline constexpr int series_terms = 40;

/// ln x = 2·artanh((x - 1) / (x + 1)), for x from 1 to 2.
constexpr Quad log(Quad x) {
  Quad z = (x - 1) / (x + 1), sum = 0;
  for (int k = series_terms; k >= 0; --k) sum = sum * z * z + Quad{1} / (2 * k + 1);
  return 2 * z * sum;
}

/// For x from 0 to 1.
constexpr Quad exp(Quad x) {
  Quad sum = 1;
  for (int k = series_terms; k >= 1; --k) sum = 1 + sum * x / k;
  return sum;
}

}  // namespace vorn::rng::quad
