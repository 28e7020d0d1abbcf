// Which algorithms are worth timing for a list of factors. The rules are constant expressions, so that the
// codelet designs are checked against them as the codelets compile.
#pragma once

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

#include "fft/complex/plan.h"

namespace vorn::fft {
namespace admission {

constexpr bool odd(Index f) { return f % 2 == 1; }
constexpr bool even(Index f) { return f % 2 == 0; }

/// Whether log2 f, rounded to the nearest integer, is at least k, for f of 1 or more and k of at most 31. No
/// integer lies halfway, as no square is an odd power of two.
constexpr bool rounded_log2_reaches(Index f, Index k) {
  return k <= 0 || f >= (Index{1} << k) || f * f >= (Index{1} << (2 * k - 1));
}

/// The questions that the rules ask of a list.
struct List {
  Index n;
  std::span<const Index> factors;
  Index count = std::ssize(factors), first = factors.front(), last = factors.back();

  constexpr bool has(auto property) const { return std::ranges::any_of(factors, property); }
  constexpr bool has_odd_above(Index bound) const {
    return has([=](Index f) { return odd(f) && f > bound; });
  }
  constexpr bool has_even_above(Index bound) const {
    return has([=](Index f) { return even(f) && f > bound; });
  }

  /// Whether `property(factor, product of those before it)` holds anywhere.
  constexpr bool has_pass(auto property) const {
    Index before = 1;
    return has([&](Index f) { return property(f, std::exchange(before, before * f)); });
  }

  /// Whether an even factor above `bound` follows 2^k + 1 columns that overflow its block, leaving one over.
  constexpr bool leaves_one_column(Index bound) const {
    return has_pass([=](Index f, Index before) {
      return even(f) && f > bound && is_power_of_two(before - 1) &&
             rounded_log2_reaches(f, 12 - std::countr_zero(std::uint64_t(before - 1)));
    });
  }

  /// Without the first `front` factors and the last.
  constexpr List inner(Index front) const { return {n, factors.subspan(front, count - front - 1)}; }
};

constexpr bool single_refuses_general(const List& q) {
  bool ends_badly = q.last == 2 || (even(q.last) && q.has_odd_above(5)) || (q.last == 16 && q.has(odd));
  return q.has_even_above(64) || (q.count > 1 && ends_badly);
}

constexpr bool single_refuses_power_of_two(const List& q) {
  return q.n < 17 || !is_power_of_two(q.n) || q.count == 1 || q.has_pass([](Index f, Index before) {
    bool power_of_four = std::countr_zero(std::uint64_t(before)) % 2 == 0;
    return (f == 2 && before > 1) || (f >= 16 && (before < 16 || !power_of_four));
  });
}

constexpr bool single_refuses_mixed_radix(const List& q) {
  auto pairs = [&](Index f) { return q.count == 2 && (q.first == f || q.last == f); };
  if ((q.n < 17 && q.count > 1) || (q.first == 2 && q.has(odd))) return true;
  if (q.count > 2 && q.inner(1).has_odd_above(13)) return true;
  if ((pairs(2) && q.has_odd_above(13)) || (pairs(16) && q.has_odd_above(31))) return true;
  if (!q.has_even_above(15)) return false;
  bool ends_large = even(q.last) && q.last > 16;
  // The three conditions with a case beside them refuse lists that a plan by timing meets (only it does) and
  // that ran slower than the best list of that case: beside each, by how much, in one thread's search that
  // reports every attempt. To measure one again, drop it from a build and time the two builds with
  // scripts/compare/time_fft_builds.cpp on `timed c 1d N`: with each dropped, the timed plan took 0.99 to
  // 1.02 of the time.
  return (even(q.first) && q.first >= 16) || q.leaves_one_column(15) || (ends_large && q.has_odd_above(5)) ||
         // 8·8·512, 4·16·512, 4·4·4·512 of 32,768: 1.11, 1.70, 3.0 times the best; `timed c 1d 32768`
         (q.last == 512 && q.count > 2) ||
         // 3·3·3·3·256 of 20,736: 3.9 times the best; `timed c 1d 20736`
         (q.last == 256 && q.n / 256 == 81) ||
         // 5·5·512·16 and 5·5·512·4·4 of 204,800: 2.4 and 46 times the best; `timed c 1d 204800`
         (!ends_large && q.count > 3 && q.factors[2] == 512 && q.first * q.factors[1] == 25) ||
         (q.last == 16 && q.has_odd_above(31));
}

constexpr bool odd_but_not_five(Index f) { return odd(f) && f != 5; }

constexpr bool double_refuses_by_rows(const List& q) {
  return q.has_even_above(16) || (q.last == 8 && (q.has_odd_above(13) || (q.count >= 4 && q.has(odd)))) ||
         (q.last == 2 && q.count >= 2 && q.has(odd_but_not_five));
}

constexpr bool double_refuses_general(const List& q) {
  bool ends_in_place = q.last <= 16 && is_power_of_two(q.last);
  if (q.first == 8 || (ends_in_place && q.has(odd_but_not_five)) || (q.last == 16 && odd(q.n / 16)))
    return true;
  return q.has_pass(
      [](Index f, Index before) { return f == 128 || f == 256 || ((f == 32 || f == 512) && odd(before)); });
}

constexpr bool double_refuses_mixed_radix(const List& q) {
  if (q.count > 1 && q.inner(0).has_odd_above(16)) return true;
  if (!q.has_even_above(15)) return q.first == 8 && odd(q.n / 8);
  return (even(q.first) && q.first > 15) || (q.last == 512 && (odd(q.n / 512) || q.count > 2)) ||
         (q.count > 2 && q.leaves_one_column(16)) || (even(q.last) && q.last > 16 && q.has(odd_but_not_five));
}

}  // namespace admission

/// `factors` multiply to n. `algorithm` may be any number.
template <Scalar T>
constexpr bool admits(Algorithm algorithm, Index n, std::span<const Index> factors) {
  using namespace admission;
  if (is_short(n)) return algorithm == Algorithm::one_butterfly;
  if (std::ranges::count(factors, 2) > 1) return false;
  List q{n, factors};
  switch (algorithm) {
    case Algorithm::by_rows: return !is_single<T> && !double_refuses_by_rows(q);
    case Algorithm::general: return !(is_single<T> ? single_refuses_general(q) : double_refuses_general(q));
    case Algorithm::power_of_two: return is_single<T> && !single_refuses_power_of_two(q);
    case Algorithm::mixed_radix:
      return !(is_single<T> ? single_refuses_mixed_radix(q) : double_refuses_mixed_radix(q));
    default: return false;
  }
}

}  // namespace vorn::fft
