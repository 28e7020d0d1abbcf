// What the distributions draw, and what they make of 0, of 1, of a failing generator and of illegal
// arguments.

#include <numbers>
#include <sstream>

#include "streams.h"

namespace vorn::test {
namespace {

// Draws from the distributions through Routine records, which hide the variate type and parameters
// of a sampler behind one call, so that the same loops can check real and integer laws. Tables of
// such records carry what each law should do: the argument number it reports, its first generator
// calls, its bounds or its fixed value. Script stands in for a generator: it hands out chosen
// uniforms, logs the size of each call and can be told to fail at one of them. Later tests compare
// variates with formulas or with a second stream copied before the draw, so the copy has to be
// taken first.
VORN_TYPED_SUITE(Distributions, Reals);

/// A distribution with real or with integer variates.
template <Real T>
struct Routine {
  std::string stem;
  std::function<void(Index n, Index* state, std::vector<double>& x, Index& info)> call;

  // Variate is deduced from the sampler or named by the macros below. The results are copied into
  // doubles, so one vector type serves both kinds, and an integer beyond 2^53 may be rounded on
  // the way.
  template <class Variate>
  static Routine of(const std::string& stem, const Sampler<Variate>& sampler) {
    // The sampler is captured by value, because the record outlives the reference passed in.
    return {stem, [=](Index n, Index* state, std::vector<double>& x, Index& info) {
              // A negative n must reach the sampler unchanged to be refused, but cannot size an
              // array, hence the max. The fill of -7 survives where nothing is written, which
              // RefuseIllegalParametersAndTouchNothing relies on.
              Guarded<Variate> variates(max(n, 0), -7);
              sampler(n, state, variates.data(), info);
              x.assign(variates.begin(), variates.end());
            }};
  }
};

// Works in place on its own copy: randgamma becomes RANDGAMMA, the stem by which expect_illegal
// knows the routine.
std::string capitals(std::string name) {
  std::ranges::transform(name, name.begin(), upper_case);
  return name;
}

// The macros need a type T in scope where they are used. The stem comes from the spelling of the
// name, so it cannot drift from the sampler that is called.
#define CONTINUOUS(name, ...) Routine<T>::template of<T>(capitals(#name), VORN_SAMPLER(name, __VA_ARGS__))
// The stem is fixed here, since the routine drawn from is the general discrete one whichever law
// filled its table.
#define TABLE(name, ...) \
  Routine<T>::of("RANDGENERALDISCRETE", through_table<T>(VORN_SET_UP(name, __VA_ARGS__)))
#define DISCRETE(name, ...) Routine<T>::template of<Index>(capitals(#name), VORN_SAMPLER(name, __VA_ARGS__))

template <Real T>
struct Method {
  Routine<T> routine;
  // Counted from 1, with n first and the parameters after it: two parameters put the state at 4. A
  // refusal for the state gives INFO as minus this number.
  Index position_of_state;
  Words first_draws;  ///< the sizes of the first calls of the generator, for 301 variates
};

// A law appears several times where its parameters may select different methods, as the shapes of
// randgamma and randbeta do. A new method needs its own row to have its generator calls checked.
template <Real T>
std::vector<Method<T>> methods() {
  // The blocks add up to 301 variates: 128 + 128 + 45. The pairs are a prefix only: a single
  // uniform, then a block for each half of the candidates' pairs, with later calls left open.
  const Words blocks{128, 128, 45}, pairs{1, 128, 128};
  return {{CONTINUOUS(randuniform, 1, 2), 4, {301}},
          {CONTINUOUS(randgaussian, 0, 1), 4, {2, 300}},
          {CONTINUOUS(randlognormal, 0, 1), 4, {2, 300}},
          {CONTINUOUS(randexponential, 1), 3, {301}},
          {CONTINUOUS(randweibull, 2, 1), 4, {301}},
          {CONTINUOUS(randlogistic, 0, 1), 4, {301}},
          {CONTINUOUS(randtriangular, 0, 1, 3), 5, {301}},
          {CONTINUOUS(randcauchy, 0, 10), 4, {300}},
          {CONTINUOUS(randgamma, 1e-20, 1), 4, pairs},
          {CONTINUOUS(randgamma, 0.5, 1), 4, pairs},
          {CONTINUOUS(randgamma, 1, 1), 4, {1, 301}},
          {CONTINUOUS(randchisquared, 5), 3, pairs},
          {CONTINUOUS(randf, 2, 5), 4, {1, 301, 1, 128}},
          {CONTINUOUS(randstudentst, 5), 3, {1, 150, 1, 128}},
          {CONTINUOUS(randbeta, 0.3, 0.3), 4, pairs},
          {CONTINUOUS(randbeta, 2, 3), 4, pairs},
          {CONTINUOUS(randbeta, 0.5, 3), 4, pairs},
          {CONTINUOUS(randbeta, 0.7, 0.01), 4, pairs},
          {CONTINUOUS(randbeta, 1e-6, 1e-6), 4, pairs},
          {CONTINUOUS(randbeta, 1e-6, 1e30), 4, pairs},
          {CONTINUOUS(randvonmises, 2), 3, {1, 150, 150}},
          {CONTINUOUS(randvonmises, 1e17), 3, {1, 150, 150}},
          {DISCRETE(randdiscreteuniform, 1, 6), 4, blocks},
          {DISCRETE(randbinomial, 10, 0.3), 4, blocks},
          {DISCRETE(randhypergeometric, 50, 10, 20), 5, blocks},
          {DISCRETE(randpoisson, 100), 3, blocks},
          {DISCRETE(randnegativebinomial, 3, 0.5), 4, blocks},
          {DISCRETE(randgeometric, 0.5), 3, blocks},
          {Routine<T>::of("RANDGENERALDISCRETE", through_table<T>(VORN_SET_UP(randpoisson, 3))), 3, blocks}};
}

TYPED_TEST(Distributions, DrawInTheirBlocksAndCheckEveryDraw) {
  using T = TypeParam;
  std::vector<double> x;
  for (const Method<T>& method : methods<T>()) {
    const Routine<T>& routine = method.routine;
    // Expects INFO to name the given argument. The state is a parameter because the same check
    // serves a sound, a blank and a failing one.
    auto expect_refusal = [&](Index n, Words& state, Index position) {
      expect_illegal<T>(routine.stem, position, [&](Index& info) { routine.call(n, state.data(), x, info); });
    };
    Script<T> sound;
    // Seven zeros were never set up by an initialisation, and the routine has to notice that
    // before it draws.
    Words blank(7);
    expect_refusal(-1, sound.state, 1);
    expect_refusal(1, blank, method.position_of_state);
    Index info;
    // The draw of none comes first and on the same script: a call it made would stand at the head
    // of the log and spoil the comparison with first_draws.
    for (Index n : {0, 301}) {
      routine.call(n, sound.state.data(), x, info);
      EXPECT_EQ(info, 0);
    }
    // Repeats the draw of 301 once for each logged call, failing a different one each time, so
    // that no call's result can go unchecked. This has to precede the resize below, which would
    // cut the number of calls tried.
    for (Index call = 0; call < std::ssize(sound.calls); ++call) {
      Script<T> failing;
      failing.failing_call = call;
      expect_refusal(301, failing.state, method.position_of_state);
    }
    // Only the opening calls are compared, as rejection makes the rest depend on the uniforms. A
    // log that is too short is padded with zeros and so still differs.
    sound.calls.resize(method.first_draws.size());
    EXPECT_EQ(sound.calls, method.first_draws) << routine.stem;
  }
}

TYPED_TEST(Distributions, StayFiniteAtTheEndsOfTheUnitInterval) {
  using T = TypeParam;
  std::vector<double> x;
  for (const Method<T>& method : methods<T>())
    for (unsigned pattern = 0; pattern < 81; ++pattern) {
      // The pattern is read as four digits in base 3, the lowest first, and 3^4 = 81 patterns
      // cover every combination. Pattern 5 has the digits 2, 1, 0, 0 and gives 0.5, 1, 0, 0.
      std::vector<T> values;
      for (unsigned digits = pattern; values.size() < 4; digits /= 3)
        values.push_back(std::array<T, 3>{0, 1, 0.5}[digits % 3]);
      Script<T> script(values);
      Index info;
      method.routine.call(3, script.state.data(), x, info);
      // The second condition is for integers, which are finite whatever happened: -2^63 is what
      // x86 leaves when a NaN or a number out of range is converted to 64 bits.
      for (double value : x)
        ASSERT_TRUE(std::isfinite(value) && value != -0x1p63)
            << method.routine.stem << ", pattern " << pattern;
    }
}

/// A distribution and the least and the greatest of its variates.
template <Real T>
struct Support {
  Routine<T> routine;
  Index position_of_state;
  // Both bounds belong to the law. They are compared as doubles, so they must hold the value as
  // rounded to T: 0.1 in single precision is slightly above 0.1 in double.
  double low, high;
};

// Bounds of the integer laws follow from counting: 45 marked among 50 leave 5 unmarked, so a
// sample of 10 holds at least 5 marked and at most 10.
template <Real T>
std::vector<Support<T>> supports() {
  // Taken in T for the same reason as the other bounds: the single precision number nearest π lies
  // above π, and a variate equal to it would exceed a bound in double precision.
  constexpr double inf = INFINITY, pi = std::numbers::pi_v<T>;
  // Widths whose squares overflow or underflow; the greatest width of all.
  const T large = 4 * std::sqrt(std::numeric_limits<T>::max()), huge = std::numeric_limits<T>::max(),
          small = std::sqrt(std::numeric_limits<T>::denorm_min()) / 2, below_one = 1 - unit_roundoff<T>;
  return {{CONTINUOUS(randuniform, -1, 0.1), 4, -1, T(0.1)},
          {CONTINUOUS(randuniform, 0, below_one), 4, 0, below_one},
          {CONTINUOUS(randuniform, T(-0x1.3p-37), T(0x1.7p33)), 4, T(-0x1.3p-37), T(0x1.7p33)},
          {CONTINUOUS(randuniform, T(0x1.9p-29), T(0x1.dp-28)), 4, T(0x1.9p-29), T(0x1.dp-28)},
          {CONTINUOUS(randuniform, T(-0x1.5p21), T(-0x1.1p-40)), 4, T(-0x1.5p21), T(-0x1.1p-40)},
          {CONTINUOUS(randuniform, -huge, huge), 4, -huge, huge},
          {CONTINUOUS(randgaussian, 0, 1), 4, -inf, inf},
          {CONTINUOUS(randlognormal, 0, 1), 4, 0, inf},
          {CONTINUOUS(randexponential, 2), 3, 0, inf},
          {CONTINUOUS(randweibull, 2, 1), 4, 0, inf},
          {CONTINUOUS(randweibull, 10, huge / 4), 4, 0, inf},
          {CONTINUOUS(randlogistic, 0, 1), 4, -inf, inf},
          {CONTINUOUS(randcauchy, 0, 1), 4, -inf, inf},
          {CONTINUOUS(randtriangular, 0, 0.3, 1), 5, 0, 1},
          {CONTINUOUS(randtriangular, 0.1, 0.1, 0.7), 5, T(0.1), T(0.7)},
          {CONTINUOUS(randtriangular, 0.1, 0.7, 0.7), 5, T(0.1), T(0.7)},
          {CONTINUOUS(randtriangular, 3, T(3 + 8 * unit_roundoff<T>), 7), 5, 3, 7},
          {CONTINUOUS(randtriangular, -3, T(7 - 8 * unit_roundoff<T>), 7), 5, -3, 7},
          // Ends of far apart magnitudes, where the steps round past the nearer one.
          {CONTINUOUS(randtriangular, T(0x1.c22e8ap-34), T(0x1.c22e8ap-34), T(0x1.c98cd8p+10)), 5,
           T(0x1.c22e8ap-34), T(0x1.c98cd8p+10)},
          {CONTINUOUS(randtriangular, T(-0x1.0d1ccep+6), T(0x1.1288c8p-9), T(0x1.1288c8p-9)), 5,
           T(-0x1.0d1ccep+6), T(0x1.1288c8p-9)},
          {CONTINUOUS(randtriangular, T(0x1.68947cp-14), T(0x1.fff8acp-7), T(0x1.e126ep+23)), 5,
           T(0x1.68947cp-14), T(0x1.e126ep+23)},
          {CONTINUOUS(randtriangular, 0, large / 2, large), 5, 0, large},
          {CONTINUOUS(randtriangular, 0, small / 2, small), 5, 0, small},
          {CONTINUOUS(randtriangular, -huge, 0, huge), 5, -huge, huge},
          {CONTINUOUS(randgamma, 0.5, 1), 4, 0, inf},
          {CONTINUOUS(randgamma, 1, 1), 4, 0, inf},
          {CONTINUOUS(randgamma, 5, 1), 4, 0, inf},
          {CONTINUOUS(randchisquared, 2), 3, 0, inf},
          {CONTINUOUS(randstudentst, 1), 3, -inf, inf},
          {CONTINUOUS(randstudentst, 2), 3, -inf, inf},
          {CONTINUOUS(randf, 5, 2), 4, 0, inf},
          {CONTINUOUS(randf, 2, 2), 4, 0, inf},
          {CONTINUOUS(randf, 2, 1), 4, 0, inf},
          {CONTINUOUS(randbeta, 0.3, 0.3), 4, 0, 1},
          {CONTINUOUS(randbeta, 2, 3), 4, 0, 1},
          {CONTINUOUS(randvonmises, 2), 3, -pi, pi},
          {CONTINUOUS(randvonmises, 1e17), 3, -pi, pi},
          {DISCRETE(randdiscreteuniform, -3, 6), 4, -3, 6},
          {DISCRETE(randbinomial, 10, 0.3), 4, 0, 10},
          {DISCRETE(randbinomial, 1000, 0.5), 4, 0, 1000},
          {DISCRETE(randhypergeometric, 50, 10, 45), 5, 5, 10},
          {DISCRETE(randpoisson, 3), 3, 0, inf},
          {DISCRETE(randpoisson, 100), 3, 0, inf},
          {DISCRETE(randnegativebinomial, 3, 0.5), 4, 0, inf},
          {DISCRETE(randgeometric, 0.01), 3, 0, inf},
          {Routine<T>::of("RANDGENERALDISCRETE", through_table<T>(VORN_SET_UP(randbinomial, 10, 0.3))), 3, 0,
           10}};
}

// Every variate lies inside its law, whatever a generator of the user's writes: a number outside [0, 1] is
// taken as the nearer end, and a NaN fails the draw.
TYPED_TEST(Distributions, StayInsideTheirLawsAtTheEndsOfTheUnitIntervalAndBeyond) {
  using T = TypeParam;
  // Zero, the least steps away from either end, the middle and one are legal uniforms; -0.5, 2 and
  // NaN are what only a faulty generator gives.
  const T ends[] = {0, safe_minimum<T>, unit_roundoff<T>, 0.5, 1 - unit_roundoff<T>, 1, -0.5, 2, NAN};
  constexpr unsigned count = std::size(ends);
  std::vector<double> x;
  for (const Support<T>& law : supports<T>()) {
    std::ostringstream wrong;
    // Three digits in base 9 make 729 patterns for each law. The loop stops at the first one that
    // goes wrong, so a failure names a single triple of uniforms.
    for (unsigned pattern = 0; pattern < count * count * count && wrong.str().empty(); ++pattern) {
      std::vector<T> values;
      for (unsigned digits = pattern; values.size() < 3; digits /= count)
        values.push_back(ends[digits % count]);
      // Repeated, the pattern reaches every uniform of the first variates, whatever a method draws first.
      std::vector<T> repeated;
      // Twenty copies give 60 uniforms for three variates, which leaves room for leading draws and
      // rejected candidates.
      for (int times = 0; times < 20; ++times) repeated.insert(repeated.end(), values.begin(), values.end());
      Script<T> script(repeated);
      Index info;
      reported([&] { law.routine.call(3, script.state.data(), x, info); });
      bool has_nan = std::ranges::any_of(values, [](T u) { return std::isnan(u); });
      // A NaN is reported as a failure of the state argument, for instance -4 for randgamma.
      // Without one INFO must be 0, even for -0.5 and 2.
      if (info != (has_nan ? -law.position_of_state : 0)) wrong << "INFO " << info;
      // After a NaN the contents of x are not judged. The bounds are tested in negated form, so a
      // NaN variate counts as wrong too.
      for (double value : x)
        if (!has_nan && !(std::isfinite(value) && value >= law.low && value <= law.high))
          wrong << value << " ";
      if (!wrong.str().empty()) wrong << "from " << values[0] << " " << values[1] << " " << values[2];
    }
    EXPECT_EQ(wrong.str(), "") << law.routine.stem << " " << law.low << " " << law.high;
  }
}

// A law with a single possible value needs no uniforms. Some of these decisions come before the
// later parameters are checked: no trials with a probability of 2 still give 0, and a sample of
// all 10 items with 12 marked gives 12.
TYPED_TEST(Distributions, CollapseWithoutLookingAtTheState) {
  using T = TypeParam;
  // A negative number this close to 0 is taken as 0, whereas randpoisson refuses -1e-10 in the
  // next test. The two values bracket the tolerance.
  constexpr T tiny = -0x1p-54;
  std::pair<Routine<T>, double> cases[] = {{CONTINUOUS(randgaussian, 3, tiny), 3},
                                           {CONTINUOUS(randlognormal, 0, 0), 1},
                                           {CONTINUOUS(randexponential, tiny), 0},
                                           {CONTINUOUS(randlogistic, 3, tiny), 3},
                                           {CONTINUOUS(randcauchy, 3, 0), 3},
                                           {CONTINUOUS(randtriangular, 5, 5, 5), 5},
                                           {DISCRETE(randdiscreteuniform, 7, 7), 7},
                                           {DISCRETE(randbinomial, 0, 2), 0},
                                           {DISCRETE(randbinomial, 7, tiny), 0},
                                           {DISCRETE(randbinomial, 7, 1), 7},
                                           {DISCRETE(randhypergeometric, 10, 0, -7), 0},
                                           {DISCRETE(randhypergeometric, 10, 10, 12), 12},
                                           {DISCRETE(randhypergeometric, 10, 4, 10), 4},
                                           {DISCRETE(randpoisson, tiny), 0},
                                           {DISCRETE(randnegativebinomial, 5, tiny), 0},
                                           {DISCRETE(randnegativebinomial, 0, 0.5), 0},
                                           {DISCRETE(randgeometric, 1), 0},
                                           {CONTINUOUS(randweibull, INFINITY, 3), 1},
                                           {CONTINUOUS(randvonmises, INFINITY), 0},
                                           {TABLE(randbinomial, 5, 0), 0},
                                           {TABLE(randbinomial, 5, 1), 5},
                                           {TABLE(randpoisson, 0), 0},
                                           {TABLE(randgeometric, 1), 0},
                                           {TABLE(randhypergeometric, 10, 0, 4), 0},
                                           {TABLE(randhypergeometric, 10, 10, 4), 4},
                                           {TABLE(randhypergeometric, 10, 3, 10), 3},
                                           {TABLE(randnegativebinomial, 0, 0.5), 0},
                                           {TABLE(randnegativebinomial, 3, 0), 0}};
  for (const auto& [routine, value] : cases) {
    std::vector<double> x;
    Index info;
    // With a null state, a routine that read it would fault here instead of passing unnoticed.
    routine.call(3, nullptr, x, info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(x, std::vector<double>(3, value)) << routine.stem;
  }
  // The constant uniform gets a real state instead, and the empty log shows that it asked for
  // nothing.
  Script<T> script;
  EXPECT_EQ(drawn<T>(VORN_SAMPLER(randuniform, 2.5, 2.5), 2, script.state), std::vector<T>(2, 2.5));
  EXPECT_EQ(script.calls, Words{});
}

// The number beside each case is the argument to be reported. Where two are illegal the earlier
// one wins: randweibull with 0 and 0 reports 2, and only a legal shape brings the scale's 3. The
// mean 1e19 is refused because it exceeds the greatest 64-bit integer, about 9.2e18.
TYPED_TEST(Distributions, RefuseIllegalParametersAndTouchNothing) {
  using T = TypeParam;
  std::pair<Routine<T>, Index> cases[] = {
      {CONTINUOUS(randuniform, 1, 0), 2},
      {CONTINUOUS(randuniform, NAN, 1), 2},
      {CONTINUOUS(randgaussian, 0, -1), 3},
      {CONTINUOUS(randlognormal, 0, -1), 3},
      {CONTINUOUS(randexponential, -1), 2},
      {CONTINUOUS(randweibull, 0, 0), 2},
      {CONTINUOUS(randweibull, 1, 0), 3},
      {CONTINUOUS(randlogistic, 0, -1), 3},
      {CONTINUOUS(randcauchy, 0, -1), 3},
      {CONTINUOUS(randtriangular, 1, 0, 2), 3},
      {CONTINUOUS(randtriangular, 1, 3, 2), 4},
      {CONTINUOUS(randgamma, 0, 1), 2},
      {CONTINUOUS(randgamma, NAN, 1), 2},
      {CONTINUOUS(randgamma, INFINITY, 1), 2},
      {CONTINUOUS(randgamma, 1, 0), 3},
      {CONTINUOUS(randchisquared, 0), 2},
      {CONTINUOUS(randf, 0, 0), 2},
      {CONTINUOUS(randf, 1, 0), 3},
      {CONTINUOUS(randstudentst, 0), 2},
      {CONTINUOUS(randbeta, 0, 1), 2},
      {CONTINUOUS(randbeta, 1, NAN), 3},
      {CONTINUOUS(randvonmises, 0), 2},
      {CONTINUOUS(randvonmises, NAN), 2},
      {DISCRETE(randdiscreteuniform, 5, 4), 2},
      {DISCRETE(randbinomial, -1, 2), 2},
      {DISCRETE(randbinomial, 7, 1.5), 3},
      {DISCRETE(randbinomial, 7, NAN), 3},
      {DISCRETE(randhypergeometric, -1, 0, 0), 2},
      {DISCRETE(randhypergeometric, 9, 10, 1), 3},
      {DISCRETE(randhypergeometric, 9, 4, 10), 4},
      {DISCRETE(randhypergeometric, 0, 0, 3), 4},
      {DISCRETE(randpoisson, -1e-10), 2},
      {DISCRETE(randpoisson, NAN), 2},
      {DISCRETE(randpoisson, 1e19), 2},
      {DISCRETE(randnegativebinomial, -1, 1), 2},
      {DISCRETE(randnegativebinomial, 1, 1), 3},
      {DISCRETE(randnegativebinomial, 1, NAN), 3},
      {DISCRETE(randgeometric, 0), 2},
      {DISCRETE(randgeometric, NAN), 2},
      {DISCRETE(randgeneraldiscrete, std::array<T, 1>{6284.5}.data()), 2}};
  // One script serves all the cases, so a single check at the end covers them together.
  Script<T> script;
  for (const auto& c : cases) {
    std::vector<double> x;
    expect_illegal<T>(c.first.stem, c.second,
                      [&](Index& info) { c.first.call(1, script.state.data(), x, info); });
    // x is copied out even after a refusal, so its first element still shows the fill of the
    // guarded array if nothing was written.
    EXPECT_EQ(x[0], -7) << c.first.stem;
  }
  EXPECT_EQ(script.calls, Words{});
}

TYPED_TEST(Distributions, GaussianPairsEachUniformWithOneFromTheOtherHalf) {
  using T = TypeParam;
  constexpr Index half = 100;
  // The copy is taken before the draw, so that it can replay the same uniforms.
  Words state = initialized<T>(twister), copy = state;
  // An odd count of 201 variates uses 202 uniforms, since the odd one needs a pair of its own.
  std::vector<T> x = drawn<T>(VORN_SAMPLER(randgaussian, 1, 4), 2 * half + 1, state),
                 u = uniforms<T>(copy, 2 * half + 2);
  // The mean is 1 and the variance 4, hence the factor 2. The function pointer type also picks the
  // double overload of std::cos or std::sin.
  auto expect = [](T variate, double radial, double angular, double (*wave)(double)) {
    double exact = 1 + 2 * std::sqrt(-2 * std::log(radial)) * wave(2 * std::numbers::pi * angular);
    EXPECT_NEAR(variate, exact, 100 * unit_roundoff<T>);
  };
  // The odd variate is stored last but takes the first two uniforms.
  expect(x.back(), u[0], u[1], std::cos);
  // Each pair gives two variates, half an array apart: u[2] and u[102] make x[0] with the cosine
  // and x[100] with the sine.
  for (Index k = 0; k < half; ++k) {
    expect(x[k], u[2 + k], u[2 + half + k], std::cos);
    expect(x[half + k], u[2 + k], u[2 + half + k], std::sin);
  }
  // Equal states mean that the draw used exactly 202 uniforms, with none fetched and thrown away.
  EXPECT_EQ(state, copy);
}

// With two degrees of freedom a chi-squared variate takes one uniform, so the whole pattern is fixed.
TYPED_TEST(Distributions, StudentHalvesLongRunsAndFDrawsItsDenominatorsLast) {
  using T = TypeParam;
  Script<T> student, f;
  drawn<T>(VORN_SAMPLER(randstudentst, 2), 600, student.state);
  // The runs are 300, 150, 128 and 22, which add up to 600; the first two are halves of what is
  // left. After the opening single uniform each run takes its normals, one more single uniform,
  // and its chi-squared variates.
  EXPECT_EQ(student.calls, (Words{1, 300, 1, 300, 150, 1, 150, 128, 1, 128, 22, 1, 22}));
  drawn<T>(VORN_SAMPLER(randf, 2, 2), 300, f.state);
  // All 300 numerators come in one call. The denominators follow in blocks of 128, 128 and 44,
  // each block after a single uniform.
  EXPECT_EQ(f.calls, (Words{1, 300, 1, 128, 1, 128, 1, 44}));
}

TYPED_TEST(Distributions, GiveKnownVariatesForChosenUniforms) {
  using T = TypeParam;
  using Values = std::vector<T>;
  // Rejected pairs are passed over, and the first uniform of the gamma is dropped.
  EXPECT_EQ(scripted<T>(VORN_SAMPLER(randcauchy, 1, 2), 2, {1, 1, 0.75, 0.5, 0.25, 0.25}), (Values{3, -3}));
  // After the dropped 0.9 the pair (1, 0.5) is rejected, and (0.5, 0.5) gives the mode of the law,
  // (5 - 1)·3 = 12.
  EXPECT_EQ(scripted<T>(VORN_SAMPLER(randgamma, 5, 3), 1, {0.9, 1, 0.5, 0.5, 0.5}), Values{12});
  // Below the least positive number a gamma variate is that number.
  EXPECT_EQ(scripted<T>(VORN_SAMPLER(randgamma, 1e-20, 1), 1, {0.9, 0.5, 0.5}),
            Values{std::numeric_limits<T>::denorm_min()});
  // The logarithm of 1 is 0, and so is its root.
  EXPECT_EQ(scripted<T>(VORN_SAMPLER(randweibull, 100, 1), 1, {1}), Values{0});
  // Where -SCALE·ln u overflows, the variate is still its root.
  const T scale = std::numeric_limits<T>::max() / 4;
  // The product overflows once -ln u exceeds 4, as it does for the first two values (about 69 for
  // 1e-30). For 0.5 it is 0.69, so that case takes the ordinary way.
  for (T u : {safe_minimum<T>, T(1e-30), T(0.5)}) {
    using Wide = long double;
    // The root is taken of each factor separately, so the reference value never forms the product
    // that overflows.
    double exact = double(std::pow(Wide(scale), 0.1L) * std::pow(-std::log(Wide(u)), 0.1L));
    EXPECT_NEAR(scripted<T>(VORN_SAMPLER(randweibull, 10, scale), 1, {u})[0] / exact, 1,
                16 * unit_roundoff<T>)
        << u;
  }
}

// The Twister's last candidate of a call is made from its block at hand, a user's through the generate
// routine: both see the same uniforms in calls of 1, 2 and 3 that cross the ends of the Twister's blocks.
TYPED_TEST(Distributions, TakeTheTwistersUniformsInTurnInShortCalls) {
  using T = TypeParam;
  for (const Sampler<T>& sampler :
       std::initializer_list<Sampler<T>>{VORN_SAMPLER(randgamma, 2.5, 1.7), VORN_SAMPLER(randgamma, 0.3, 1),
                                         VORN_SAMPLER(randcauchy, 0.3, 1.7), VORN_SAMPLER(randbeta, 2.3, 5.1),
                                         VORN_SAMPLER(randbeta, 0.3, 0.4)}) {
    // One stream goes to the sampler as the Twister's own state, the other is unrolled from the
    // copy into a script that replays it as a user's generator.
    Words state = initialized<T>(twister), copy = state;
    Script<T> script(uniforms<T>(copy, 8000));
    for (Index call = 0; call < 400; ++call) {
      // The sizes run 1, 2, 3 in turn, 799 variates over the 400 calls, so the 8000 uniforms leave
      // about ten for each.
      Index n = 1 + call % 3;
      // The values must agree to the last bit. The first difference ends the test, because two
      // streams out of step would differ at every later call.
      ASSERT_EQ(drawn(sampler, n, state), drawn(sampler, n, script.state)) << "call " << call;
    }
  }
}

// Best and Fisher's method, step by step in double precision, for the first candidate that it accepts.
double best_fisher(double kappa, std::vector<double> u) {
  double tau = 1 + std::sqrt(4 * kappa * kappa + 1), rho = (tau - std::sqrt(2 * tau)) / (2 * kappa);
  double r = (1 + rho * rho) / (2 * rho);
  // A candidate takes three uniforms: for the angle, for acceptance and for the sign. An
  // incomplete triple at the end is ignored.
  for (std::size_t i = 0; i + 2 < u.size(); i += 3) {
    // Rounding can carry the quotient just past 1 or -1, where acos would give NaN; the clamp
    // prevents that.
    double z = std::cos(std::numbers::pi * u[i]), f = std::clamp((1 + r * z) / (r + z), -1.0, 1.0);
    double c = kappa * (r - f);
    // The cheap bound c(2 - c) settles many candidates without a logarithm. The test for c > 0
    // comes first, since the logarithm needs a positive argument.
    if (c > 0 && (u[i + 1] < c * (2 - c) || std::log(c / u[i + 1]) + 1 >= c))
      return u[i + 2] < 0.5 ? -std::acos(f) : std::acos(f);
  }
  // NaN equals nothing, so a list of uniforms without an accepted candidate fails the comparison
  // instead of matching by chance.
  return NAN;
}

// The method holds up to a concentration of 2^31; at 10^9 another would give other last digits.
TYPED_TEST(Distributions, VonMisesKeepsBestAndFisherWhereItHolds) {
  using T = TypeParam;
  // The last concentration is 2^31 - 2^11, just inside the limit and exact in single precision, so
  // rounding cannot push it over.
  for (double kappa : {1e8, 1e9, 0x1p31 * (1 - 0x1p-20)})
    for (std::vector<double> u : {std::vector{0.3, 0.001, 0.75}, {0.999, 0.999, 0.5, 0.01, 0.2, 0.25}}) {
      // The leading 0.5 feeds the single uniform that the routine draws before its candidates. The
      // model does not see it.
      std::vector<T> values = {0.5};
      // Each uniform is rounded to T and written back, so that the model works from the same
      // numbers as the routine.
      for (double& x : u) values.push_back(T(x)), x = values.back();
      // The first list is accepted at once and gives a positive angle. In the second, 0.999 puts
      // the candidate almost opposite the mean direction, where it is rejected, and the next
      // triple gives a negative angle.
      EXPECT_EQ(scripted<T>(VORN_SAMPLER(randvonmises, T(kappa)), 1, values),
                std::vector<T>{T(best_fisher(double(T(kappa)), u))})
          << kappa << ", " << u[0];
    }
}

}  // namespace
}  // namespace vorn::test
