// The default order of the factors of a length, and the algorithm that goes with it.
#include <array>

#include "fft/complex/plan.h"
#include "fft/complex/tuned_lists.h"

namespace vorn::fft {
namespace {

using enum Algorithm;

/// The tables hold powers up to these.
constexpr Index most_twos = 22, most_threes = 13, most_fives = 9;

/// A length as powers of the primes that have a radix of their own, and the rest.
struct Exponents {
  explicit Exponents(Index n) : rest(n) {}

  Index rest;
  Index twos = divide_out(rest, 2), threes = divide_out(rest, 3), fives = divide_out(rest, 5);
  Index sevens = divide_out(rest, 7), elevens = divide_out(rest, 11), thirteens = divide_out(rest, 13);

  bool has_7_to_13() const { return sevens + elevens + thirteens > 0; }
  bool is_power_of_two() const { return threes + fives == 0 && !has_7_to_13() && rest == 1; }
};

constexpr Index power(Index base, Index exponent) {
  return exponent == 0 ? 1 : base * power(base, exponent - 1);
}

Factors factors_of(const tuned::List& list) {
  Factors factors;
  for (Index factor : list.factors)
    if (factor != 0) factors.push(factor);
  return factors;
}

/// The product of each list, or 0 for one that has a factor of 1 or overflows, and so has none.
template <const auto& Lists>
inline constexpr auto products = [] {
  std::array<Index, std::size(Lists)> products{};
  for (std::size_t i = 0; i < products.size(); ++i) {
    Index product = 1;
    for (Index factor : Lists[i].factors)
      if (factor != 0 && (factor < 2 || __builtin_mul_overflow(product, factor, &product))) product = 0;
    products[i] = product;
  }
  return products;
}();

/// Appends the first list whose product is n, if there is one.
template <const auto& Lists>
bool append_tuned(Factors& q, Index n) {
  auto found = std::ranges::find(products<Lists>, n);
  if (found != products<Lists>.end()) q.append(factors_of(Lists[found - products<Lists>.begin()]));
  return found != products<Lists>.end();
}

/// A power of 3 or of 5. What exceeds the table comes first.
template <const auto& Lists>
void append_odd_power(Factors& q, Index prime, Index exponent) {
  Index tabled = min(exponent, prime == 3 ? most_threes : most_fives);
  q.push(prime, exponent - tabled);
  if (!append_tuned<Lists>(q, power(prime, tabled))) q.push(prime, tabled);
}

void append_7_11_13(Factors& q, const Exponents& e) {
  q.push(7, e.sevens);
  q.push(11, e.elevens);
  q.push(13, e.thirteens);
}

/// The odd part of a length with a prime factor above 13. Says whether several of its primes exceed 5.
bool append_odd_primes(Factors& q, const Exponents& e) {
  q.push(5, e.fives);
  q.push(3, e.threes);
  Index small = q.size();
  append_7_11_13(q, e);
  q.append(prime_factors(e.rest));
  return q.size() - small > 1;
}

// Single precision.

/// Takes fours out of a power of two that exceeds the table, and returns the exponent that is left.
Index shed_fours(Factors& q, Index twos) {
  for (; twos > most_twos; twos -= 2) q.push(4);
  return twos;
}

Algorithm append_single_power_of_two(Factors& q, Index twos) {
  const tuned::Choice& choice = tuned::single_powers_of_two[shed_fours(q, twos) - 1];
  q.append(factors_of(choice.list));
  return choice.algorithm;
}

/// 2^twos·3^threes·5^fives, where that is not a pure power of two and `twos` is not 1; false without a list.
bool append_single_mixed(Factors& q, Index twos, Index threes, Index fives) {
  Index odd = power(3, threes) * power(5, fives);
  if (append_tuned<tuned::single_mixed>(q, odd << twos)) return true;
  bool one_odd_prime = threes == 0 || fives == 0;
  bool long_power = twos > 0 && twos <= most_twos + 3 && threes + fives <= 2;
  if (!one_odd_prime || (twos > 0 && !long_power)) return false;
  if (long_power) append_single_power_of_two(q, twos - 3);
  q.append(prime_factors(odd));
  if (long_power) q.push(8);
  return true;
}

/// The 2-3-5 part of a mixed length for which there is no list.
void append_single_untuned(Factors& q, Index twos, const Exponents& e) {
  twos = shed_fours(q, twos);
  if (twos > 0 && tuned::single_powers_of_two[twos - 1].algorithm == mixed_radix) {
    append_single_power_of_two(q, twos);
  } else {
    for (; twos == 3 || twos > 4; twos -= 3) q.push(8);
    q.push(4, twos / 2);
  }
  q.push(5, e.fives);
  q.push(3, e.threes);
}

/// A length with no prime factor above 13 that is no power of two.
Factors single_smooth(const Exponents& e) {
  Factors q;
  auto append_11_7_13 = [&] {
    q.push(11, e.elevens);
    q.push(7, e.sevens);
    q.push(13, e.thirteens);
  };
  if (e.threes + e.fives == 0) {
    Index twos = e.twos;
    for (; twos > 3 || twos == 2; twos -= 2) q.push(4);
    if (twos > 0) q.push(Index{1} << twos);
    append_11_7_13();
  } else if (e.twos == 0 && (e.threes == 0 || e.fives == 0)) {
    append_odd_power<tuned::single_odd_powers>(q, e.threes > 0 ? 3 : 5, e.threes + e.fives);
    append_11_7_13();
  } else {
    Index twos = e.twos == 1 ? 0 : e.twos;  // a lone 2 goes last
    if (append_single_mixed(q, twos, e.threes, e.fives)) {
      append_11_7_13();
    } else {
      append_single_untuned(q, twos, e);
      append_7_11_13(q, e);
    }
    q.push(2, e.twos - twos);
  }
  return q;
}

Recipe single_recipe(Index n) {
  Exponents e(n);
  if (e.rest == 1 && !e.is_power_of_two()) return {mixed_radix, single_smooth(e)};
  Factors q;
  Algorithm algorithm = e.threes + e.fives > 0 ? mixed_radix : general;
  if (e.twos > 0) algorithm = append_single_power_of_two(q, e.twos);
  if (e.is_power_of_two()) return {algorithm, q};
  bool several_large = append_odd_primes(q, e);
  return {several_large || algorithm == power_of_two ? general : algorithm, q};
}

// Double precision.

/// 2^twos, from 4 up, as fours followed by as many eights as leave a 4 in front.
void append_fours_and_eights(Factors& q, Index twos) {
  do {
    q.push(4);
    twos -= 2;
  } while (twos % 3 != 0);
  q.push(8, twos / 3);
}

/// A length with no prime factor above 13 that is no power of two.
Recipe double_smooth(const Exponents& e) {
  Factors q;
  if (e.twos == 0 && (e.threes == 0 || e.fives == 0)) {
    append_odd_power<tuned::double_odd_powers>(q, e.threes > 0 ? 3 : 5, e.threes + e.fives);
  } else if (e.twos <= 1) {
    q.push(5, e.fives);
    q.push(3, e.threes);
    q.push(2, e.twos);
  } else {
    if (e.twos != 3) append_fours_and_eights(q, e.twos);
    q.push(3, e.threes);
    q.push(5, e.fives);
  }
  append_7_11_13(q, e);
  if (e.twos != 3) return {mixed_radix, q};
  q.push(8);
  if (q.size() > 2) std::swap(q.end()[-1], q.end()[-2]);
  return {e.threes > 0 && e.fives > 0 && e.has_7_to_13() ? by_rows : mixed_radix, q};
}

/// The even part of a power of two, or of a length with a prime factor above 13.
Algorithm append_double_power_of_two(Factors& q, const Exponents& e) {
  Index twos = e.twos;
  for (; twos > most_twos; twos -= 3) q.push(8);
  const tuned::Choice& choice = tuned::double_powers_of_two[twos - 1];
  if (choice.algorithm != mixed_radix || e.is_power_of_two()) {
    q.append(factors_of(choice.list));
  } else if (twos == 3) {
    q.append(Factors{4, 2});
  } else {
    append_fours_and_eights(q, twos);
  }
  return choice.algorithm;
}

Recipe double_recipe(Index n) {
  Factors q;
  if (append_tuned<tuned::double_lengths>(q, n)) return {mixed_radix, q};
  if (n == 1 << 24)
    return {tuned::double_two_to_the_24.algorithm, factors_of(tuned::double_two_to_the_24.list)};
  Exponents e(n);
  if (e.rest == 1 && !e.is_power_of_two()) return double_smooth(e);
  Algorithm algorithm = e.twos > 0 ? append_double_power_of_two(q, e) : mixed_radix;
  bool several_large = append_odd_primes(q, e);
  return {several_large ? by_rows : algorithm, q};
}

}  // namespace

template <Scalar T>
Recipe default_recipe(Index n) {
  return is_single<T> ? single_recipe(n) : double_recipe(n);
}

VORN_INSTANTIATE_COMPLEX(default_recipe);

}  // namespace vorn::fft
