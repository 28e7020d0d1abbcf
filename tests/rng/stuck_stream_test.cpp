// Streams that have stopped changing: seeds that the initialisers accept but that sit at a fixed point of the
// generator's recurrence, and STATEs of generator 1 whose words were damaged. A sampler that rejects
// candidates must still end on them, refusing the STATE when it can accept none. Hanging is the fault, so
// each stream runs in a child.
#include <iomanip>
#include <sstream>

#include "streams.h"
#include "support/child.h"

namespace vorn::test {
namespace {

constexpr std::chrono::seconds limit{30};

struct Stuck {
  std::string name;
  std::function<Words()> state;
  bool only_ones;  ///< the stream gives 1 and nothing else, which every sampler below rejects
};

template <Real T>
Words damaged_congruential(Index word, Index value) {
  Words state = initialized<T>(congruential);
  state[word] = value;
  return state;
}

/// Wichmann-Hill seeded with the moduli of its first parameter set.
template <Real T>
Words wichmann_hill_at_its_moduli() {
  Words plain = initialized<T>(wichmann_hill, {1, 2, 3, 4});
  return initialized<T>(wichmann_hill, Words(plain.begin() + 12, plain.begin() + 16));
}

template <Real T>
std::vector<Stuck> stuck_streams() {
  constexpr Index m1 = 4294967087, m2 = 4294944443;
  Words twister_seeds(624);
  for (Index i = 0; i < 624; ++i) twister_seeds[i] = (i % 5 + 1) << 32;
  auto seeded = [](Index genid, const Words& seeds, Index subid = 1) {
    return [=] { return initialized<T>(genid, seeds, subid); };
  };
  // With 12 bits a squaring, so that a value takes two.
  auto squaring = [&](Index s) { return seeded(blum_blum_shub, {1, 7, 1, 11, 1, s}, 12); };
  return {{"MRG32k3a at its moduli", seeded(mrg32k3a, {m1, m1, m1, m2, m2, m2}), true},
          {"Wichmann-Hill at its moduli", wichmann_hill_at_its_moduli<T>, true},
          {"the Twister at multiples of 2^32", seeded(twister, twister_seeds), false},
          {"Blum-Blum-Shub at 0", squaring(0), true},
          {"Blum-Blum-Shub at 1", squaring(1), false},
          {"Blum-Blum-Shub at P·Q", squaring(77), true},
          {"generator 1 at 0", [] { return damaged_congruential<T>(4, 0); }, false},
          {"generator 1 times 0", [] { return damaged_congruential<T>(8, 0); }, false},
          {"generator 1 times 2", [] { return damaged_congruential<T>(8, 2); }, false}};
}

/// A routine that rejects candidates, with parameters that take each of its methods.
template <Real T>
struct Rejecting {
  std::string stem;
  Index position_of_state;
  std::function<void(Index* state, Index& info)> call;
  bool reports = true;
};

#define REJECTING(name, position, ...)                                    \
  Rejecting<T> {                                                          \
#name, position, [](Index* state, Index& info) {                        \
      std::vector<T> x(variates);                                           \
      f77::rand##name<T>(variates, __VA_ARGS__, state, x.data(), info);     \
    } \
  }

template <Real T>
std::vector<Rejecting<T>> rejecting() {
  // Enough for the Cauchy's first rounds to hold their candidates in the output.
  static constexpr Index variates = 1000;
  static const std::vector<T> ref = [] {
    Index lref = 200, info;
    std::vector<T> ref(lref);
    f77::randpoissonreference<T>(4, ref.data(), lref, info);
    return ref;
  }();
  return {REJECTING(gamma, 4, 0.5, 1),
          REJECTING(gamma, 4, 3, 1),
          REJECTING(chisquared, 3, 5),
          REJECTING(f, 4, 3, 7),
          REJECTING(studentst, 3, 5),
          REJECTING(beta, 4, 1e-6, 2e-6),
          REJECTING(beta, 4, 0.3, 0.4),
          REJECTING(beta, 4, 2, 3),
          REJECTING(beta, 4, 0.5, 3),
          REJECTING(beta, 4, 0.7, 0.9),
          REJECTING(beta, 4, 2, 1e30),
          REJECTING(vonmises, 3, 1),
          REJECTING(vonmises, 3, 1e17),
          REJECTING(cauchy, 4, 0, 1),
          {"generaldiscrete", 3,
           [](Index* state, Index& info) {
             std::vector<Index> x(variates);
             f77::randgeneraldiscrete<T>(variates, ref.data(), state, x.data(), info);
           }},
          {"multistudentst", 7,
           [](Index* state, Index& info) {
             const T mu[2] = {0, 0}, c[4] = {1, 0, 0, 1};
             std::vector<T> x(2 * variates);
             f77::randmultistudentst<T>(variates, 2, 5, mu, c, 2, state, x.data(), variates, info);
           },
           false}};
}

/// Prints what each routine gives on the stream, a line each as it returns: its INFO and what it reported.
template <Real T>
void print_draws(const Stuck& stream) {
  for (const Rejecting<T>& routine : rejecting<T>()) {
    Words state = stream.state();
    Index info = 99;
    Report report = reported([&] { routine.call(state.data(), info); });
    std::printf("%s %lld \"%s\" %lld\n", routine.stem.c_str(), static_cast<long long>(info),
                report.name.c_str(), static_cast<long long>(report.position));
    std::fflush(stdout);
  }
}

VORN_TYPED_SUITE(StuckStream, Reals);

TYPED_TEST(StuckStream, EndsEverySamplerAndRefusesTheStateWhereNothingIsAccepted) {
  using T = TypeParam;
  for (const Stuck& stream : stuck_streams<T>()) {
    Ending ending = printed_in_child(
        [&] {
          print_draws<T>(stream);
          return 0;
        },
        limit);
    EXPECT_EQ(ending.status, 0) << stream.name << " after\n" << ending.output;
    if (ending.status != 0) continue;
    std::istringstream lines(ending.output);
    for (const Rejecting<T>& routine : rejecting<T>()) {
      std::string stem, name;
      Index info = 99, position = -1;
      lines >> stem >> info >> std::quoted(name) >> position;
      EXPECT_EQ(stem, routine.stem) << stream.name;
      std::string upper = "RAND" + stem;
      std::ranges::transform(upper, upper.begin(), upper_case);
      Report refusal = routine.reports ? illegal<T>(upper, routine.position_of_state) : Report{"", 0};
      if (stream.only_ones || info != 0) {
        EXPECT_EQ(info, -routine.position_of_state) << stream.name << ", " << stem;
        EXPECT_EQ((Report{name, position}), refusal) << stream.name << ", " << stem;
      }
    }
  }
}

// A Twister whose words are all 0 gives candidates of 0, which the wide discrete uniform rejects over any
// width that is not a power of 2, whether its pieces come one by one, from a block, in lanes with a branch on
// a rejection, or in lanes without one: each call refuses the STATE.
TYPED_TEST(StuckStream, WideDiscreteUniformRefusesAStreamOfZeros) {
  using T = TypeParam;
  Words seeds(624, Index{1} << 32);
  for (auto [a, b] : {std::pair<Index, Index>{-5, 70'000}, {0, 999'999'999}, {1, 1'000'000'000'000}}) {
    for (Index n : {1, 1000}) {
      Words state = initialized<T>(twister, seeds);
      std::vector<Index> x(n);
      expect_illegal<T>("RANDDISCRETEUNIFORM", 4, [&](Index& info) {
        f77::randdiscreteuniform<T>(n, a, b, state.data(), x.data(), info);
      });
    }
  }
}

}  // namespace
}  // namespace vorn::test
