// Generator 5: x := x² mod P·Q, of which the lowest NBITS bits join a stream that is cut into 24-bit values.

#include "frame/errors.h"
#include "rng/generators/every_element.h"
#include "rng/generators/generators.h"
#include "rng/generators/natural.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace blum_blum_shub {
namespace {

/// Words 4 and 5 say where the digits of the modulus and of x begin; each count stands just before.
constexpr Index modulus_pointer = 4, value_pointer = 5;
constexpr Index modulus_digits = 8, value_digits = 59;

constexpr Index most_words = 25, word_bound = 1 << 30;
constexpr int value_bits = 24;
constexpr Index largest_value = (1 << value_bits) - 1;

/// The numbers of a packed seed array, in its order.
enum Part { p_part, q_part, s_part };
constexpr Index count_fault(Part part) { return first_seed_fault - 2 * part; }
constexpr Index words_fault(Part part) { return count_fault(part) - 1; }

bool legal_count(Index words) { return words >= 1 && words <= most_words; }

Natural load(const Index* digits) { return Natural::from_digits(std::span(digits, digits[-1])); }

void store(const Natural& a, Index* digits) {
  digits[-1] = a.digit_count();
  for (Index i = 0; i < digits[-1]; ++i) digits[i] = a.digit(i);
}

/// Reads P, Q and S, each a count and that many words. Returns the initialiser's INFO.
Index unpack(std::span<const Index> seed, std::array<Natural, 3>& numbers) {
  for (Part part : {p_part, q_part, s_part}) {
    bool is_factor = part != s_part;
    Index count = seed[0], room = std::ssize(seed) - (is_factor ? 2 : 1);
    if (count > room) return -4;
    if (!legal_count(count)) return count_fault(part);
    std::span words = seed.subspan(1, count);
    auto [least, most] = std::ranges::minmax(words);
    if (least < 0 || most >= word_bound || (is_factor && words[0] % 4 != 3)) return words_fault(part);
    numbers[part] = Natural::from_digits(words);
    seed = seed.subspan(1 + count);
  }
  return 0;
}

/// Whether `digits` hold a number as `store` leaves one: 1 to `most` digits, each below the base.
bool is_stored(const Index* digits, Index most) {
  Index count = digits[-1];
  return count >= 1 && count <= most && std::all_of(digits, digits + count, [](Index digit) {
           return digit >= 0 && digit < Index{1} << Natural::digit_bits;
         });
}

/// Whether the length, the words that say where the numbers lie and how many bits a squaring gives are such
/// as the initialiser writes, and the numbers are stored as it stores them: a STATE is never taken as an
/// offset.
bool is_sound(const Index* state) {
  const Index* modulus = state + modulus_digits;
  return state[word::length] == layout.length && state[modulus_pointer] == modulus_digits &&
         state[value_pointer] == value_digits && state[word::subid] >= 1 &&
         state[word::subid] <= Natural::digit_bits && is_stored(modulus, Natural::most_digits) &&
         modulus[modulus[-1] - 1] != 0 && is_stored(state + value_digits, Natural::most_digits);
}

/// The raw values. Bits that are left over at the end of a call are dropped. With n = 0 no word but the
/// check value is read.
template <Real T>
void generate_values(Index n, Index* state, T* x, Index& info) {
  info = -first_illegal({{1, n < 0}, {2, !layout.begins(state) || (n > 0 && !is_sound(state))}});
  if (info != 0 || n == 0) return;
  Index nbits = state[word::subid], bits = 0, bits_held = 0;
  Natural modulus = load(state + state[modulus_pointer]), value = load(state + state[value_pointer]);
  each_element(n, [&](Index i) {
    for (; bits_held < value_bits; bits_held += nbits) {
      value = value * value % modulus;
      bits |= value.digit(0) % (1 << nbits) << bits_held;
    }
    x[i] = T(bits & largest_value);
    bits >>= value_bits;
    bits_held -= value_bits;
  });
  store(value, state + state[value_pointer]);
}

}  // namespace

void initialize(Index nbits, const Index* seed, Index& lseed, Index* state, Index& lstate, Index& info) {
  std::array<Natural, 3> numbers;
  info = layout.answers_query(lseed, lstate);
  if (info == 0)
    info = -first_illegal({{2, nbits < 1 || nbits > Natural::digit_bits}, {6, lstate < layout.length}});
  if (info == 0) info = unpack(std::span(seed, lseed), numbers);
  if (info != 0) return;
  Natural modulus = numbers[p_part] * numbers[q_part];
  if (modulus.digit_count() > Natural::most_digits) {
    info = words_fault(q_part);
    return;
  }

  std::fill_n(state, lstate, 0);
  layout.write_frame(state, nbits);
  state[modulus_pointer] = modulus_digits;
  state[value_pointer] = value_digits;
  store(modulus, state + modulus_digits);
  store(numbers[s_part], state + value_digits);
}

template <Real T>
void generate(const Index* n, Index* state, T* x, Index* info) {
  generate_values(*n, state, x, *info);
  if (*info != 0) return;
  each_element(*n, [=](Index i) { x[i] = 1 - x[i] / largest_value; });
}
VORN_INSTANTIATE_REAL(generate);

}  // namespace blum_blum_shub

namespace entry {
using namespace blum_blum_shub;

template <Real T>
void rngbb0ain(Index nbits, Index lp, const Index* p, Index lq, const Index* q, Index ls, const Index* s,
               Index* state, Index& lstate, Index& info) {
  info = -first_illegal({{2, !legal_count(lp)}, {4, !legal_count(lq)}, {6, !legal_count(ls)}});
  if (info != 0) return;
  std::array<Index, layout.seeds> packed{};
  auto end = packed.begin();
  for (std::span words : {std::span(p, lp), std::span(q, lq), std::span(s, ls)}) {
    *end++ = std::ssize(words);
    end = std::ranges::copy(words, end).out;
  }
  Index lseed = layout.seeds;
  initialize_built_in<T>(layout.genid, nbits, packed.data(), lseed, state, lstate, info);

  // LP to S are arguments 2 to 7, in the order of their faults; SUBID and LSTATE are 1 and 9 here.
  if (info <= first_seed_fault) {
    info = info - first_seed_fault - 2;
  } else if (info < 0) {
    info = info == -2 ? -1 : -9;
  }
}
VORN_INSTANTIATE_REAL(rngbb0ain);

template <Real T>
void randblumblumshub(std::string_view name, Index n, Index* state, T* x, Index& info) {
  generate_values(n, state, x, info);
  if (info >= 0) return;
  if (!is_fortran_name(name)) return report(name, -info);
  report<T>("RANDBLUMBLUMSHUB ", -info);
}
VORN_INSTANTIATE_REAL(randblumblumshub);

}  // namespace entry
}  // namespace vorn::rng
