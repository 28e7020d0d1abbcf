// What the tests of the factorisations share. A factorisation is judged by its products with a few random
// vectors, which costs far less than forming it.
#pragma once

#include "support/oracles.h"
#include "support/teams.h"

namespace vorn::test {

/// Residuals are in units of roundoff, and grow with the order n of the matrix.
inline double factor_bound(Index n) { return 10.0 + double(n); }
inline double solve_bound(Index n) { return 3 + std::sqrt(n); }

inline constexpr Index probes = 2;

/// Whether `solve` turns a random B into an X with a small ‖op(A)·X - B‖ / (‖A‖·‖X‖).
template <Scalar T>
testing::AssertionResult solves(const Dense<T>& a, Op op, Index nrhs, const auto& solve) {
  Random random(2);
  const Dense<T> b = random_matrix<T>(a.rows(), nrhs, random);
  Dense<T> x = b;
  solve(Matrix<T>(x));
  const double residual = relative_error(product<T>({a, op}, x), b) * norm(b) / (norm(a) * norm(x));
  return testing::AssertionResult(residual < solve_bound(a.rows()))
         << letter(op) << ", " << a.rows() << " by " << nrhs << ": the residual is " << residual;
}

/// Partial pivoting keeps every multiplier within this; complex pivots are chosen by `abs1`.
template <Scalar T>
inline constexpr double multiplier_bound = is_complex<T> ? 1.415 : 1.0001;

}  // namespace vorn::test
