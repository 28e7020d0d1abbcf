// What the tests of the reductions and of the eigenvalue and singular value routines share.
#pragma once

#include "support/oracles.h"
#include "support/teams.h"

namespace vorn::test {

/// The one of four functions that belongs to precision T.
template <Scalar T>
constexpr auto in_precision(auto s, auto d, auto c, auto z) {
  return std::get<by_precision<T>(0, 1, 2, 3)>(std::tuple{s, d, c, z});
}

/// A diagonal and an off-diagonal, as columns.
template <Real R>
struct TwoDiagonals {
  Dense<R> d, e;

  TwoDiagonals(Index n, const auto& diagonal, const auto& off_diagonal)
      : d(n, 1, [&](Index i, Index) { return diagonal(i); }),
        e(max(0, n - 1), 1, [&](Index i, Index) { return off_diagonal(i); }) {}

  TwoDiagonals(const std::vector<R>& diagonal, const std::vector<R>& off_diagonal)
      : TwoDiagonals(
            std::ssize(diagonal), [&](Index i) { return diagonal[i]; },
            [&](Index i) { return off_diagonal[i]; }) {}

  static TwoDiagonals drawn(Index n, Random& random) {
    auto draw = [&](Index) { return random.uniform<R>(); };
    return {n, draw, draw};
  }

  Index size() const { return d.rows(); }

  /// With the off-diagonal above the diagonal, below it, or both.
  template <Scalar T>
  Dense<T> matrix(bool above = true, bool below = true) const {
    return {size(), size(), [&](Index i, Index j) {
              bool coupled = (above && j == i + 1) || (below && i == j + 1);
              return i == j ? d(i, 0) : coupled ? e(min(i, j), 0) : 0;
            }};
  }
};

/// Whether `got` is within a modest multiple of n roundoffs of `expected`, in norm.
template <Scalar T>
testing::AssertionResult close_to(const Dense<T>& got, const Dense<T>& expected, Index n) {
  double error = relative_error<T, T>(got, expected);
  return error <= 30.0 + double(n) ? testing::AssertionSuccess()
                                   : testing::AssertionFailure() << "off by " << error << " roundoffs";
}

template <Scalar T>
testing::AssertionResult is_unitary(const Dense<T>& q) {
  return close_to(product<T>(adjoint<T>(q), q), identity<T>(q.cols()), q.cols());
}

/// Whether Q is unitary and A·Q = Q·B.
template <Scalar T>
testing::AssertionResult is_similarity(const Dense<T>& a, const Dense<T>& q, const Dense<T>& b) {
  auto unitary = is_unitary(q);
  return unitary ? close_to(product<T>(q, b), product<T>(a, q), q.cols()) : unitary;
}

}  // namespace vorn::test
