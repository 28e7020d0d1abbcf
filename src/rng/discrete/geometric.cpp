// The number of failures before the first success, whose distribution function is 1 - q^(k+1).

#include "rng/discrete/table.h"
#include "rng/generators/source.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

bool is_legal(double p) { return p > unit_roundoff<double> && p <= 1; }

/// 1 / ln(1 - p), where 1 - p rounds to 1 only through log1p.
double inverse_log_q(double p) {
  return p > unit_roundoff<double> ? 1 / std::log(1.0 - p) : 1 / std::log1p(-p);
}

/// Whether every variate, the largest coming from the least uniform taken, fits the integers.
template <Real T>
bool is_drawable(double p) {
  return p > 0 && p <= 1 && std::log(double(safe_minimum<T>)) * inverse_log_q(p) < window_limit;
}

/// Writes entries until the tail is negligible, but at most `most`, and counts them.
template <Real T>
Index fill_table(double q, Index most, T* table) {
  double negligible_tail = 20 * unit_roundoff<double> / q;
  for (Index count = 1;; ++count) {
    double tail = std::pow(q, double(count));
    table[count - 1] = T(1 - tail);
    if (tail < negligible_tail || count == most) return count;
  }
}

}  // namespace

namespace body {

template <Real T>
void randgeometric(Index n, T p, Index* state, Index* x, Index& info) {
  if (!variates_wanted(n, {{2, !is_drawable<T>(p)}}, info)) return;
  if (p == 1) {
    fill_elements(x, n, 0);
    return;
  }
  auto invert = [rate = inverse_log_q(p)](std::span<const T> u, std::span<Index> variates) {
    for (Index i = 0; i < std::ssize(u); ++i)
      variates[i] = Index(std::log(std::max(u[i], safe_minimum<T>)) * rate);
  };
  if (!Source<T>(state).map_blocks(std::span(x, n), invert)) info = -3;
}
VORN_INSTANTIATE_REAL(randgeometric);

template <Real T>
void randgeometricreference(T p, T* ref, Index& lref, Index& info) {
  info = is_legal(p) ? 0 : -1;
  if (info != 0) return;
  Header header{Marker::geometric, {p, 0, 0}};
  LengthArgument length{lref, 3};
  if (p == 1) return tabulate_certainty(0, header, ref, length, info);
  Index most = Index(30.0 / p);
  if (length.admits(table_length(most), table_length(Index(42.0 / p)), info))
    finish_table(header, 0, fill_table(1.0 - p, most, ref + table_start), std::span(ref, lref));
}
VORN_INSTANTIATE_REAL(randgeometricreference);

}  // namespace body
}  // namespace vorn::rng
