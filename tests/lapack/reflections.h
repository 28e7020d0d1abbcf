// Products of reflectors as LAPACK stores them, applied one reflector at a time in long double. A matrix is
// judged by what it does to a few random vectors, so that large cases cost little.
#pragma once

#include "lapack/checks.h"

namespace vorn::test {

/// Which routine left the reflectors: xGEQRF, or xSYTRD on either triangle.
enum class Storage : char { qr, lower = 'L', upper = 'U' };

template <Scalar T>
struct Reflections {
  Storage storage;
  Dense<T> a;
  Guarded<T> tau;

  /// Where reflector j lies in `a`.
  struct Place {
    Index column, unit_row;
    Range rows;
  };

  Place place(Index j) const {
    if (storage == Storage::upper) return {j + 1, j, {0, j}};
    Index unit_row = storage == Storage::lower ? j + 1 : j;
    return {j, unit_row, {unit_row + 1, a.rows()}};
  }

  /// Q·X or Qᴴ·X, where X is continued with zero rows up to the order of Q.
  Dense<T> times(const Dense<T>& x, bool adjoint = false) const {
    using W = Wider<T>;
    Dense<W> y(a.rows(), x.cols(), [&](Index i, Index j) { return i < x.rows() ? x(i, j) : T(0); });
    bool ascending = adjoint != (storage == Storage::upper);
    for (Index step = 0; step < tau.size(); ++step) {
      Index j = ascending ? step : tau.size() - 1 - step;
      auto [column, unit_row, rows] = place(j);
      for (Index c = 0; c < y.cols(); ++c) {
        W sum = y(unit_row, c);
        for (Index i = rows.first; i < rows.end; ++i) sum += conj(W(a(i, column))) * y(i, c);
        sum *= W(conj_if(adjoint, tau[j]));
        y(unit_row, c) -= sum;
        for (Index i = rows.first; i < rows.end; ++i) y(i, c) -= W(a(i, column)) * sum;
      }
    }
    return {y.rows(), y.cols(), y};
  }
};

/// `k` random reflectors in an m×n matrix that is NaN elsewhere. Those in `trivial`, and every eleventh, have
/// a zero tau over a vector that is not zero.
template <Scalar T>
Reflections<T> random_reflections(Storage storage, Index m, Index n, Index k, Range trivial = {}) {
  Random random(m + n + k);
  Reflections<T> q{storage, Dense<T>(m, n), Guarded<T>(k)};
  for (Index j = 0; j < k; ++j) {
    auto [column, unit_row, rows] = q.place(j);
    double squares = 1;
    for (Index i = rows.first; i < rows.end; ++i) {
      T element = q.a(i, column) = random.uniform<T>();
      squares += real(element * conj(element));
    }
    double angle = is_complex<T> ? random.uniform<double>() : 0;
    if (!trivial.contains(j) && j % 11 != 10)
      q.tau[j] = scalar<T>((1 + std::cos(angle)) / squares, std::sin(angle) / squares);
  }
  return q;
}

template <Scalar T>
Dense<T> probes(Index rows) {
  Random random(rows);
  return random_matrix<T>(rows, 2, random);
}

/// Q·X, which must have the lengths and angles of X.
template <Scalar T>
Dense<T> unitary_image(const Reflections<T>& q, const Dense<T>& x) {
  Dense<T> image = q.times(x);
  EXPECT_TRUE(close_to(product<T>(adjoint<T>(image), image), product<T>(adjoint<T>(x), x), x.rows()));
  return image;
}

}  // namespace vorn::test
