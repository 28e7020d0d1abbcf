#include <vorn.h>

#include <numeric>
#include <set>
#include <sstream>

#include "rng/generators/natural.h"
#include "rng/generators/twister.h"
#include "rng/generators/wichmann_hill_table.h"
#include "streams.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Generators, Reals);

/// P = 7, Q = 11 and S = 3, packed.
const Words small_bbs{1, 7, 1, 11, 1, 3};

Index power_mod(Index base, Index exponent, Index modulus) {
  Index result = 1;
  for (; exponent > 0; exponent /= 2, base = base * base % modulus)
    if (exponent % 2 != 0) result = result * base % modulus;
  return result;
}

Words prime_factors(Index n) {
  Words factors;
  for (Index p = 2; p * p <= n; ++p)
    for (; n % p == 0; n /= p) factors.push_back(p);
  if (n > 1) factors.push_back(n);
  return factors;
}

// The answers that are not closed forms were worked out in exact integer arithmetic.
TYPED_TEST(Generators, GiveKnownAnswers) {
  using T = TypeParam;
  struct {
    Index genid;
    Words seed;
    Index subid, position;
    double value;
  } cases[] = {
      {congruential, {1}, 0, 1, 0.0015762136730836773},
      {congruential, {(Index{1} << 58) + 1}, 0, 2, 0.38537207475475027},
      {wichmann_hill, {1, 2, 3, 4}, 1, 1000, 0.34557077772970135},
      {wichmann_hill, {7, 5}, 200, 1000, 0.30757120219024037},
      {twister, {1}, 0, 1000, 0.26686656068398923},
      {mrg32k3a, {1, 2, 3, 4, 5, 6}, 0, 1, 0.0010094978406524865},
      {mrg32k3a, {9, 8, (Index{1} << 62) + 7}, 0, 1000, 0.45550800049704787},
  };
  for (const auto& c : cases) {
    Words state = initialized<T>(c.genid, c.seed, c.subid);
    EXPECT_EQ(uniforms<T>(state, c.position).back(), T(c.value)) << "generator " << c.genid;
  }
  Words state = initialized<T>(blum_blum_shub, small_bbs);
  EXPECT_EQ(uniforms<T>(state, 2).back(), 1 - T(0x999999) / T(0xFFFFFF));
}

TYPED_TEST(Generators, TwisterIsMt19937WithoutItsTopBit) {
  using T = TypeParam;
  Words seed(624);
  std::ranges::generate(seed, [engine = std::mt19937_64(5)]() mutable { return Index(engine() / 2); });
  std::stringstream text;
  for (Index word : seed) text << std::uint32_t(word) << ' ';
  text << seed.size();  // the position: every word is used up
  std::mt19937 loaded;
  text >> loaded;

  on_each_processor({1, 3}, [&] {
    std::mt19937 standard = loaded;
    Words state = initialized<T>(twister, seed);
    for (T u : uniforms<T>(state, 2001))
      ASSERT_EQ(u, T(double(standard() & 0x7FFFFFFF) * (1.0 / 0x7FFFFFFF)));
    for (Index word : std::span(state).first(630)) EXPECT_EQ(word, std::int32_t(word)) << "not sign-extended";

    state[4] = 5;  // the next word to temper, which is made 0
    state[5] = 0;
    EXPECT_EQ(uniforms<T>(state, 4)[0], T(0x1p-53 / 0x7FFFFFFF));
  });
}

// The leading 16 bits of each of the 2^31 values that the Twister's tempered words keep are the leading bits
// of the double that it makes of them, ⌊u·2^16⌋, 1 giving 2^16 - 1: the wide discrete uniform takes its
// pieces from the words.
TEST(Twister, LeadingBitsOfItsWordsAreThoseOfItsNumbers) {
  constexpr int bits = 16;
  constexpr double scale = 1 << bits;
  std::uint32_t wrong = 0;
  for (std::uint32_t y = 0; y < (std::uint32_t{1} << 31); ++y) {
    double u = y;
    rng::twister::scale_to_unit<void>(u);
    wrong += std::uint32_t(std::min(u * scale, scale - 1)) != y >> (31 - bits);
  }
  EXPECT_EQ(wrong, 0u);
}

// So are those of the single nearest each double, from the words alone, four at a time or one.
TEST(Twister, PiecesOfItsSinglesComeFromItsWords) {
  constexpr float scale = 1 << rng::twister::piece_bits;
  std::uint32_t wrong = 0;
  for (std::uint32_t y = 0; y < (std::uint32_t{1} << 31); y += 4) {
    std::uint32_t four[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(four), rng::twister::single_pieces<void>(_mm_setr_epi32(
                                                           int(y), int(y + 1), int(y + 2), int(y + 3))));
    for (std::uint32_t k = 0; k < 4; ++k) {
      double u = y + k;
      rng::twister::scale_to_unit<void>(u);
      auto piece = std::uint32_t(std::min(float(u) * scale, scale - 1));
      wrong += (four[k] != piece) + (rng::twister::single_piece<void>(y + k) != piece);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(WichmannHill, ParametersGiveFullPeriods) {
  ASSERT_EQ(std::size(rng::wichmann_hill::parameter_sets), 273u);
  std::set<Index> seen;
  for (const auto& [multipliers, moduli] : rng::wichmann_hill::parameter_sets)
    for (int i = 0; i < 4; ++i) {
      Index a = multipliers[i], m = moduli[i];
      EXPECT_TRUE(a >= 112 && a <= 127 && m >= 16718909 && m <= 16776971 && seen.insert(m).second) << m;
      EXPECT_EQ(prime_factors(m), Words{m});
      for (Index p : prime_factors(m - 1)) EXPECT_NE(power_mod(a, (m - 1) / p, m), 1) << m;
      for (int j = 0; j < i; ++j) EXPECT_TRUE(moduli[j] > m && std::gcd(moduli[j] / 2, m / 2) == 1) << m;
    }
}

TEST(WichmannHill, ReducesFullAndPartialSeedsDifferently) {
  Words full = initialized<double>(wichmann_hill, {16909321, 16909320, 1, 1});
  EXPECT_EQ(full[4], 3);
  EXPECT_EQ(full[5], 16909320);
  EXPECT_EQ(initialized<double>(wichmann_hill, {7, 16909321})[4], 2);
}

// Against the steps in integers, x := a·x mod m, one number at a time: calls that end in each place of a pass
// of four, seeds above their modulus, which the first step reduces, and the large multipliers of a leap-frog.
TYPED_TEST(Generators, WichmannHillTakesItsStepsInIntegers) {
  using T = TypeParam;
  auto stepped = [](Words& state, Index n) {
    std::vector<T> u;
    for (Index k = 0; k < n; ++k) {
      double share[4];
      for (int i = 0; i < 4; ++i) {
        state[4 + i] = state[8 + i] * state[4 + i] % state[12 + i];
        share[i] = double(state[4 + i]) * (1 / double(state[12 + i]));
      }
      double sum = (share[0] + share[2]) + (share[1] + share[3]);
      u.push_back(T(1 - (sum - std::trunc(sum))));
    }
    return u;
  };
  for (Index subid : {1, 273})
    for (Index streams : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "set " << subid << ", " << streams << " streams");
      Words state = initialized<T>(wichmann_hill, {16909320, 16770646, 1, 9}, subid);
      Index info;
      f77::randleapfrog<T>(streams, streams, state.data(), info);
      Words expected = state;
      for (Index n : {4, 5, 6, 7, 8, 131, 1, 2, 3, 1000}) {
        EXPECT_EQ(uniforms<T>(state, n), stepped(expected, n)) << n;
        EXPECT_EQ(state, expected) << n;
      }
    }
}
// MRG32k3a against its arithmetic in double precision: each sum P exact, reduced by the quotient of P times
// the double nearest 1/m, truncated, where a P from 0 to m stays as it is. So a multiple of m other than 0
// may stand as m, which changes the stored values and, in the second recurrence, the numbers. The seeds give
// such multiples in the first numbers: -4·m1, then m2 and -2·m2, which stand as m1, m2 and 0. Seeds from the
// moduli up to 2^32 are taken as they are; the one above, whose sums would not be exact, is reduced first.
TYPED_TEST(Generators, Mrg32k3aTakesItsStepsAsItsArithmeticDoes) {
  using T = TypeParam;
  constexpr Index m1 = 4294967087, m2 = 4294944443;
  auto stepped = [](Words& state, Index n) {
    std::vector<T> u;
    auto step = [&](Index at, double m, double a1, double a2, double a3) {
      auto value = [&](Index i) {
        return double(state[at + i] >> 32 == 0 ? state[at + i] : state[at + i] % Index(m));
      };
      double x3 = value(0), x2 = value(2), x1 = value(4), p = a1 * x1 + a2 * x2 - a3 * x3;
      const double k = double(std::int32_t(p * (1 / m)) - (p < 0));
      if (p < 0 || p > m) p -= k * m;
      std::ranges::copy(Words{Index(x2), 0, Index(x1), 0, Index(p)}, state.begin() + at);
      return p;
    };
    for (Index k = 0; k < n; ++k) {
      double z = step(5, m1, 0, 1403580, 810728) - step(11, m2, 527612, 0, 1370589);
      u.push_back(T((z <= 0 ? z + m1 : z) * (1.0 / m1)));
    }
    return u;
  };
  std::vector<Words> seeds{{217531, 113409, 5, 415325, 7, 1087039},
                           {5, 217531, 113409, 112287, 224574, 567100},
                           {m1 - 1, m1, m1 + 5, m2 - 1, 7, 3 * (Index{1} << 32)},
                           {m1, m1, m1, m2, m2, m2}};
  // The first two stepped back, so that a long call, which takes its numbers in blocks, meets those multiples
  // at each place of the first blocks.
  auto step_back = [](Words& seed, int at, std::uint64_t m, std::uint64_t a1, std::uint64_t a2,
                      std::uint64_t a3) {
    using Wide = unsigned __int128;
    auto times = [m](std::uint64_t a, std::uint64_t b) { return std::uint64_t(Wide(a) * b % m); };
    std::uint64_t inverse = 1;
    for (std::uint64_t base = a3, e = m - 2; e > 0; e /= 2, base = times(base, base))
      if (e % 2 != 0) inverse = times(inverse, base);
    auto t = [&](int i) { return std::uint64_t(seed[at + i]); };
    std::uint64_t older = times((times(a2, t(0)) + times(a1, t(1)) + m - t(2)) % m, inverse);
    seed[at + 2] = Index(t(1)), seed[at + 1] = Index(t(0)), seed[at] = Index(older);
  };
  for (Words seed : {seeds[0], seeds[1]})
    for (int steps = 1; steps <= 9; ++steps) {
      step_back(seed, 0, m1, 0, 1403580, 810728);
      step_back(seed, 3, m2, 527612, 0, 1370589);
      seeds.push_back(seed);
    }
  for (const Words& seed : seeds)
    for (const auto& calls : {std::vector<Index>{1, 2, 3, 4, 5, 1000, 131}, {40, 1000}}) {
      Words state = initialized<T>(mrg32k3a, seed);
      Words expected = state;
      for (Index n : calls) {
        EXPECT_EQ(uniforms<T>(state, n), stepped(expected, n)) << seed[0] << ", " << n;
        EXPECT_EQ(state, expected) << seed[0] << ", " << n;
      }
    }
}

TYPED_TEST(Generators, SplitCallsEqualOneCall) {
  using T = TypeParam;
  for (Index genid : {congruential, wichmann_hill, twister, mrg32k3a, blum_blum_shub}) {
    Words state = initialized<T>(genid, {2, 1019, 77, 2, 1031, 99, 1, 5}, 8), copy = state;
    std::vector<T> pieces;
    // The Twister's block of 624 ends after the first three calls, and the call of 4 crosses the next end.
    for (Index n : {3, 0, 619, 2, 0, 1, 620, 4, 751})
      std::ranges::copy(uniforms<T>(state, n), back_inserter(pieces));
    EXPECT_EQ(pieces, uniforms<T>(copy, 2000)) << "generator " << genid;
  }
}

TYPED_TEST(Generators, SkipAndLeapFrogPickFromOneSequence) {
  using T = TypeParam;
  Index info;
  for (Index genid : {congruential, wichmann_hill, mrg32k3a}) {
    SCOPED_TRACE(genid);
    const Words start = initialized<T>(genid, {12345});
    Words state = start;
    std::vector<T> sequence = uniforms<T>(state, 1200);
    // Values are numbered from 1. Only a strided MRG32k3a rounds its last step differently.
    auto expect_values = [&](Index first, Index step) {
      const double slack = genid == mrg32k3a && step > 1 ? 2 * unit_roundoff<T> : 0;
      for (Index i = 0; i < 5; ++i)
        EXPECT_NEAR(uniforms<T>(state, 1)[0], sequence[first - 1 + i * step], slack);
    };
    for (Index n : {0, 1, 1023}) {
      state = start;
      f77::randskipahead<T>(n, state.data(), info);
      expect_values(n + 1, 1);
    }
    for (Index k = 1; k <= 3; ++k) {
      state = start;
      f77::randleapfrog<T>(3, k, state.data(), info);
      expect_values(3 + k - 1, 3);
      f77::randskipahead<T>(2, state.data(), info);
      expect_values(3 * (5 + 2 + 1) + k - 1, 3);
      f77::randleapfrog<T>(4, 2, state.data(), info);
      expect_values(3 * (12 + 5) + k - 1, 12);
    }

    Words halves = state = start;
    f77::randskipahead<T>((Index{1} << 60) + 2, state.data(), info);
    for (int twice = 0; twice < 2; ++twice) f77::randskipahead<T>((Index{1} << 59) + 1, halves.data(), info);
    EXPECT_EQ(state, halves);
  }
}

TYPED_TEST(Generators, RefuseIllegalJumps) {
  using T = TypeParam;
  Words linear = initialized<T>(congruential), other = initialized<T>(twister), broken = linear;
  broken[12] = 0;
  auto skip = [](Index position, Index n, Words& state) {
    expect_illegal<T>("RANDSKIPAHEAD", position,
                      [&](Index& info) { f77::randskipahead<T>(n, state.data(), info); });
  };
  auto leap = [](Index position, Index n, Index k, Words& state) {
    expect_illegal<T>("RANDLEAPFROG", position,
                      [&](Index& info) { f77::randleapfrog<T>(n, k, state.data(), info); });
  };
  skip(1, -1, linear);
  skip(1, Index{1} << 61, linear);
  skip(2, 0, other);
  skip(2, 1, broken);
  leap(1, 0, 1, linear);
  leap(1, Index{1} << 61, 1, linear);
  // One stream is legal only as stream 1, as every other number of streams asks K to lie in 1 to N.
  for (auto [n, k] : {std::pair<Index, Index>{3, 4}, {3, 0}, {1, 0}, {1, -3}, {1, 2}, {1, 5}}) {
    leap(2, n, k, linear);
    leap(2, n, k, broken);
  }
  leap(3, 1, 1, other);
  leap(3, 2, 1, broken);
  EXPECT_EQ(linear, initialized<T>(congruential));
  Index info = -7;
  f77::randleapfrog<T>(1, 1, broken.data(), info);
  EXPECT_EQ(info, 0);
}

TYPED_TEST(Generators, AnswerQueriesAndRefuseIllegalArguments) {
  using T = TypeParam;
  for (auto [genid, seeds, words] :
       {std::array<Index, 3>{1, 1, 16}, {2, 4, 20}, {3, 624, 633}, {4, 6, 61}, {5, 78, 163}}) {
    Index lseed = 0, lstate = -5, info;
    f77::randinitialize<T>(genid, 1, nullptr, lseed, nullptr, lstate, info);
    EXPECT_EQ((Words{lseed, lstate, info}), (Words{seeds, words, 1}));
  }
  struct {
    Index position, genid, subid;
    Words seed;
    Index lstate;
  } cases[] = {{1, 9, 1, {1}, 700},
               {6, 9, 1, {1}, 2},
               {6, 1, 1, {1}, 15},
               {3, 1, 1, {0}, 15},
               {2, 2, 274, {1}, 0},
               {6, 2, 1, {0}, 19},
               {3, 3, 1, {1, 0}, 633},
               {6, 3, 1, {1}, 632},
               {3, 4, 1, {1, 1, 1, 1, 1, 0}, 61},
               {2, 5, 0, small_bbs, 163},
               {4, 5, 1, {1, 7, 2, 11, 1}, 163},
               {3, 5, 1, {-1, 7}, 163}};
  Words state(700);
  for (auto c : cases)
    expect_illegal<T>("RANDINITIALIZE", c.position, [&](Index& info) {
      Index lseed = std::ssize(c.seed);
      f77::randinitialize<T>(c.genid, c.subid, c.seed.data(), lseed, state.data(), c.lstate, info);
    });
}

TEST(UserGenerator, MayBeABuiltInPair) {
  Words state(16);
  Index seed = 1, lseed = 1, lstate = 0, info;
  for (Index expected : {1, 0}) {
    drandinitializeuser(VORNRNGYB0INI, VORNDRNGYB0GND, 1, 0, &seed, &lseed, state.data(), &lstate, &info);
    EXPECT_EQ(info, expected);
  }
  EXPECT_EQ(state, initialized<double>(congruential));
}

TEST(UserGenerator, MayNotClaimMoreThanItsRoom) {
  auto greedy = [](const Index*, const Index*, const Index*, Index*, Index* state, Index* room, Index* info) {
    state[0] = *room + 1;
    *info = 0;
  };
  Guarded<Index> state(10);
  Index lseed = 1, lstate = 10, info;
  EXPECT_EQ(reported([&] {
              f77::randinitializeuser(greedy, VORNDRNGYB0GND, 1, 0, nullptr, lseed, state.data(), lstate,
                                      info);
            }),
            (Report{"user-supplied RNG init routine", 6}));
}

TEST(Reports, BearTheNameOfTheEntry) {
  Words state = initialized<double>(twister);
  Index one = 1, two = 2, info;
  double x;
  EXPECT_EQ(reported([&] { drandgaussian(-1, 0, 1, state.data(), &x, &info); }),
            (Report{"drandgaussian", 1}));
  EXPECT_EQ(reported([&] { drandblumblumshub(1, state.data(), &x, &info); }),
            (Report{"drandblumblumshub", 2}));
  EXPECT_EQ(reported([&] { DRANDBLUMBLUMSHUB(&one, state.data(), &x, &info); }),
            (Report{"DRANDBLUMBLUMSHUB ", 2}));
  EXPECT_EQ(reported([&] { srandinitializeuser(nullptr, nullptr, 1, 0, &one, &one, nullptr, &two, &info); }),
            (Report{"srandinitializeuser", 6}));
  EXPECT_EQ(reported([&] { VORNDRNGYB0GND(&one, state.data(), &x, &info); }), Report{});
  EXPECT_EQ(info, -2);
}

TYPED_TEST(Generators, UniformMapsOntoItsInterval) {
  using T = TypeParam;
  using Values = std::vector<T>;
  EXPECT_EQ(scripted<T>(VORN_SAMPLER(randuniform, -1, 3), 3, {0, 0.25, 1}), (Values{-1, 0, 3}));
  EXPECT_EQ(scripted<T>(VORN_SAMPLER(randuniform, 0, 3), 2, {0.5, 1}), (Values{1.5, 3}));
  EXPECT_EQ(scripted<T>(VORN_SAMPLER(randuniform, 0x1p-60, 0x1p-59), 2, {0, 0.5}),
            (Values{0x1p-60, 0x1.8p-60}));
}

/// INFO and STATE from xRANDINITIALIZEBBS.
template <Real T>
std::pair<Index, Words> bbs(Index nbits, const Words& p, const Words& q, const Words& s, Index lstate = 163) {
  Words state(163);
  Index info;
  Report report = reported([&] {
    f77::randinitializebbs<T>(nbits, std::ssize(p), p.data(), std::ssize(q), q.data(), std::ssize(s),
                              s.data(), state.data(), lstate, info);
  });
  EXPECT_EQ(report, info < 0 ? illegal<T>("RANDINITIALIZEBBS", -info) : Report{});
  return {info, state};
}

TYPED_TEST(Generators, BlumBlumShubCutsItsBitsIntoValues) {
  using T = TypeParam;
  Sampler<T> raw = [](Index n, Index* state, T* x, Index& info) { f77::randblumblumshub(n, state, x, info); };
  // The largest modulus, and words that carry. The second call drops the bits that the first left over.
  auto [info, state] = bbs<T>(7, Words(25, 32767), Words(25, 32763), Words(25, (1 << 30) - 1));
  ASSERT_EQ(info, 0);
  EXPECT_EQ(drawn(raw, 3, state), (std::vector<T>{10163056, 8004164, 15904001}));
  EXPECT_EQ(drawn(raw, 200, state).back(), 12942330);
}

TYPED_TEST(Generators, BlumBlumShubRefusesIllegalNumbers) {
  using T = TypeParam;
  const Words seven{7}, largest(25, (1 << 30) - 1);
  EXPECT_EQ(bbs<T>(16, seven, seven, seven).first, -1);
  EXPECT_EQ(bbs<T>(1, {}, seven, seven).first, -2);
  EXPECT_EQ(bbs<T>(1, {5}, seven, seven).first, -3);
  EXPECT_EQ(bbs<T>(1, seven, {7, 1 << 30}, seven).first, -5);
  EXPECT_EQ(bbs<T>(1, largest, largest, seven).first, -5);
  EXPECT_EQ(bbs<T>(1, seven, seven, Words(26, 1)).first, -6);
  EXPECT_EQ(bbs<T>(1, seven, seven, {-1}).first, -7);
  EXPECT_EQ(bbs<T>(1, seven, seven, seven, 162).first, -9);
  EXPECT_EQ(bbs<T>(1, seven, seven, seven, 0).first, 1);
}

// Runs of zeros and ones are what make a quotient estimate miss.
TEST(Natural, RemainderOfMultiplePlusSmallNumberIsThatNumber) {
  using rng::Natural;
  std::mt19937 engine(1);
  auto number = [&] {
    Words digits(2 + engine() % 49);
    for (Index& digit : digits) digit = std::array<Index, 3>{0, 32767, Index(engine() % 32768)}[engine() % 3];
    digits.back() |= 1;
    return Natural::from_digits(digits);
  };
  for (int trial = 0; trial < 5000; ++trial) {
    Natural divisor = number(), multiple = divisor * number();
    Words digits(multiple.digit_count());
    for (Index i = 0; i < std::ssize(digits); ++i) digits[i] = multiple.digit(i);
    digits[0] += trial;
    Natural rest = Natural::from_digits(digits) % divisor;
    ASSERT_EQ((Words{rest.digit_count(), rest.digit(0)}), (Words{1, trial}));
  }
}

}  // namespace
}  // namespace vorn::test
