// The factor lists of MODE 0 and 2.
#include <array>

#include "fft/real/entries.h"
#include "fft/real/plan.h"

namespace vorn::fft::real {
namespace {

/// The factors of a power of two in each direction, with zeros after them.
struct PowerOfTwo {
  // Seven entries just hold the longest lists, such as 4, 2, 2, 4, 64, 16, 16, which then have no
  // zero after them: a reader must stop at the end of the array too.
  std::array<short, 7> forward, backward;
};

// Both the row count of the tables and the limit past which factors of 4 are taken out first.
constexpr Index largest_exponent = 22;

/// From 2 on.
constexpr PowerOfTwo single_powers[largest_exponent] = {
    {{2}, {2}},
    {{4}, {4}},
    {{8}, {2, 4}},
    {{4, 4}, {4, 4}},
    {{4, 8}, {4, 4, 2}},
    {{4, 4, 4}, {4, 4, 4}},
    {{4, 4, 8}, {4, 4, 4, 2}},
    {{4, 4, 4, 4}, {4, 4, 4, 4}},
    {{4, 4, 4, 4, 2}, {4, 4, 4, 4, 2}},
    {{4, 4, 4, 4, 4}, {4, 4, 4, 4, 4}},
    {{4, 4, 4, 4, 4, 2}, {4, 4, 4, 4, 4, 2}},
    {{4, 4, 4, 4, 4, 4}, {4, 4, 4, 4, 4, 4}},
    {{4, 4, 4, 4, 4, 4, 2}, {4, 4, 4, 4, 4, 4, 2}},
    {{4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 4, 4, 4, 4}},
    {{4, 4, 64, 16, 2}, {4, 4, 2, 64, 16}},
    {{4, 64, 16, 16}, {4, 4, 4, 16, 64}},
    {{4, 64, 16, 16, 2}, {4, 4, 2, 64, 64}},
    {{4, 4, 16, 16, 64}, {4, 4, 4, 64, 64}},
    {{4, 4, 16, 16, 64, 2}, {4, 4, 2, 4, 64, 64}},
    {{4, 4, 4, 64, 16, 16}, {4, 2, 2, 4, 64, 16, 16}},
    {{4, 4, 2, 64, 64, 16}, {4, 4, 2, 4, 16, 16, 64}},
    {{4, 4, 4, 64, 64, 16}, {4, 2, 2, 4, 16, 64, 64}},
};

// Row e - 1 multiplies out to 2^e in both directions, a rule that any edit has to keep.
constexpr PowerOfTwo double_powers[largest_exponent] = {
    {{2}, {2}},
    {{4}, {4}},
    {{8}, {2, 4}},
    {{4, 4}, {4, 4}},
    {{4, 4, 2}, {2, 4, 4}},
    {{4, 4, 4}, {4, 4, 4}},
    {{4, 4, 8}, {4, 4, 4, 2}},
    {{4, 4, 4, 4}, {4, 4, 4, 4}},
    {{4, 4, 4, 4, 2}, {4, 4, 4, 4, 2}},
    {{4, 4, 4, 4, 4}, {4, 4, 4, 4, 4}},
    {{4, 4, 4, 4, 4, 2}, {4, 4, 4, 4, 4, 2}},
    {{4, 4, 4, 4, 4, 4}, {4, 4, 4, 4, 4, 4}},
    {{4, 4, 16, 4, 8}, {2, 4, 4, 4, 4, 4, 4}},
    {{4, 64, 64}, {2, 4, 2, 16, 64}},
    {{4, 512, 16}, {2, 4, 64, 64}},
    {{4, 2, 512, 16}, {2, 4, 2, 64, 64}},
    {{4, 2, 512, 16, 2}, {2, 4, 4, 64, 64}},
    {{4, 2, 512, 64}, {4, 2, 2, 4, 64, 64}},
    {{4, 2, 512, 64, 2}, {2, 4, 16, 64, 64}},
    {{4, 4, 64, 16, 64}, {4, 4, 64, 64, 16}},
    {{4, 2, 4, 64, 16, 64}, {2, 4, 4, 64, 16, 64}},
    {{4, 2, 2, 64, 64, 64}, {4, 4, 64, 64, 64}},
};

}  // namespace

// For n = 720 the list is 6, 6, 4, 5.
template <Real T, Direction D>
Factors default_factors(Index n) {
  Factors factors;
  // Taking out the sixes first leaves twos or threes in n, but not both.
  factors.push(6, divide_out(n, 6));

  Index exponent = divide_out(n, 2);
  // Steps of 4 keep the parity, so 2^25 gives two fours and then the row of 2^21.
  for (; exponent > largest_exponent; exponent -= 2) factors.push(4);
  if (exponent > 0) {
    // The test above keeps a length without twos from reading row -1.
    const PowerOfTwo& power = (is_single<T> ? single_powers : double_powers)[exponent - 1];
    for (Index factor : D == Direction::forward ? power.forward : power.backward)
      if (factor > 0) factors.push(factor);
  }

  for (Index prime : {5, 3}) factors.push(prime, divide_out(n, prime));
  // By now n has no factor 2, 3 or 5.
  factors.append(prime_factors(n));
  return factors;
}

VORN_INSTANTIATE_FAMILIES(default_factors);

}  // namespace vorn::fft::real
