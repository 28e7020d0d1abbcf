// Products of reflectors as LAPACK stores them, applied one reflector at a time in long double. A matrix is
// judged by what it does to a few random vectors, so that large cases cost little.
#pragma once

#include "f77/orthogonal.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {

/// In units of roundoff. The largest errors seen are about a third of it.
inline constexpr double tolerance = 60;

template <Scalar T>
inline constexpr char adjoint_letter = is_complex<T> ? 'C' : 'T';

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

/// The ways in which a call may be provided for.
struct Provision {
  int threads;
  bool least_work;  ///< else the length that a query answers
  bool memory;
};

inline constexpr Provision provisions[] = {{1, false, true}, {3, true, true},   {8, false, true},
                                           {8, true, true},  {3, false, false}, {1, true, false}};

/// Runs `call(work, lwork)` as a query and then in earnest, and checks what it leaves in WORK. `mark` is what
/// WORK(2) should hold when there is memory; NaN for a routine that leaves none.
template <Scalar T>
void run_provided(Provision provision, Index least_lwork, double mark,
                  const std::function<void(T*, Index)>& call) {
  ScopedThreads threads(provision.threads);
  Guarded<T> answer(1);
  call(answer.data(), -1);
  Guarded<T> work(provision.least_work ? max(1, least_lwork) : Index(real(answer[0])), nan<T>);
  std::optional<ScopedMemoryLimit> limit;
  if (!provision.memory) limit.emplace();
  call(work.data(), work.size());
  EXPECT_EQ(work[0], answer[0]);
  if (work.size() >= 2 && !std::isnan(mark)) {
    EXPECT_EQ(work[1], scalar<T>(provision.memory ? mark : 0.5, 0));
  }
}

inline void for_each_provision(const std::function<void(Provision)>& body) {
  for (Provision p : provisions) {
    SCOPED_TRACE(testing::Message() << p.threads << " threads, " << (p.least_work ? "least" : "queried")
                                    << " work, " << (p.memory ? "with" : "no") << " memory");
    body(p);
  }
}

}  // namespace vorn::test
