// Callers rely on the streams, so these answers must never change. They are for the first 1000 variates from
// the Twister with seed 1, and were worked out by a separate scalar program.

#include "streams.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(KnownVariates, Reals);

template <Real T>
std::vector<T> first_thousand(const Sampler<T>& sampler) {
  Words state = initialized<T>(twister);
  return drawn(sampler, 1000, state);
}

// These are made by our own arithmetic alone. The answer is the sum of their bit patterns as doubles.
TYPED_TEST(KnownVariates, AreTheSameToTheLastBit) {
  using T = TypeParam;
  struct {
    Sampler<T> sampler;
    std::uint64_t in_double, in_single;
  } cases[] = {
      {VORN_SAMPLER(randgaussian, 0.3, 1.7), 0x9AC0B00129E9E362, 0x9AC0B04720000000},
      {VORN_SAMPLER(randlognormal, 0.3, 1.7), 0xD3D18A906CCB26E4, 0xD3D18AC460000000},
      {VORN_SAMPLER(randexponential, 1.7), 0xB28541B1AC04DD5F, 0xB285424320000000},
      {VORN_SAMPLER(randweibull, 0.7, 1.3), 0x8B24E273CCCA4043, 0x8B24E27260000000},
      {VORN_SAMPLER(randtriangular, 0.3, 0.9, 1.7), 0xB889A07D7CA3A03D, 0xB889A09980000000},
      {VORN_SAMPLER(randcauchy, 0.3, 1.7), 0x6BD08EC7C4F3C69F, 0x6BD08F7620000000},
      {VORN_SAMPLER(randgamma, 7.3, 1.7), 0x9BB80B8278F3D144, 0x9BB80BDDE0000000},
      {VORN_SAMPLER(randgamma, 1e6, 1), 0x9DB7153527A6B39C, 0x9DB70020A0000000},
      {VORN_SAMPLER(randf, 7, 3), 0xD2598E6B3452DA3A, 0xD2598E7D20000000},
      {VORN_SAMPLER(randstudentst, 7), 0x8DC911A3999E5794, 0x8DC911C4C0000000},
  };
  for (const auto& c : cases) {
    std::uint64_t sum = 0;
    for (double x : first_thousand(c.sampler)) sum += std::bit_cast<std::uint64_t>(x);
    EXPECT_EQ(sum, is_single<T> ? c.in_single : c.in_double) << "case " << &c - cases;
  }
}

// These take their last bits from the C library. The answer is the last variate, which depends on the fate of
// every candidate before it. Powers magnify a last bit several times; another candidate is far off.
TYPED_TEST(KnownVariates, ComeFromTheSameCandidates) {
  using T = TypeParam;
  struct {
    Sampler<T> sampler;
    double in_double;
    float in_single;
  } cases[] = {
      {VORN_SAMPLER(randlogistic, 0.3, 1.7), -1.4179842490286885, -1.4179845f},
      {VORN_SAMPLER(randgamma, 0.3, 1.7), 0.22550064694802413, 0.22550066f},
      {VORN_SAMPLER(randgamma, 1, 1.7), 2.988664488129404, 2.9886646f},
      {VORN_SAMPLER(randbeta, 0.3, 0.4), 0.014387506722847181, 0.014387508f},
      {VORN_SAMPLER(randbeta, 2.3, 5.1), 0.37415662317241605, 0.37415662f},
      {VORN_SAMPLER(randbeta, 5.1, 1.1), 0.8846232446986246, 0.8846232f},
      {VORN_SAMPLER(randbeta, 3, 1e6), 9.828486294348937e-07, 9.8284863e-07f},  // algorithm BA in single
      {VORN_SAMPLER(randbeta, 0.3, 3.3), 0.0008252171373187714, 0.00082521734f},
      {VORN_SAMPLER(randbeta, 3.3, 0.7), 0.9903234398544648, 0.9903234f},
      {VORN_SAMPLER(randbeta, 0.4, 0.5), 0.7061946344828225, 0.70619464f},
      {VORN_SAMPLER(randbeta, 4.3, 1), 0.9163132615663933, 0.9163133f},
      {VORN_SAMPLER(randvonmises, 0.3), -0.6313618741466341, -0.6313619f},
      {VORN_SAMPLER(randvonmises, 7), 0.31902604779927507, 0.31902605f},
  };
  for (const auto& c : cases) {
    double known = is_single<T> ? c.in_single : c.in_double;
    EXPECT_NEAR(first_thousand(c.sampler).back(), known, 64 * unit_roundoff<T> * std::abs(known))
        << "case " << &c - cases;
  }
}

}  // namespace
}  // namespace vorn::test
