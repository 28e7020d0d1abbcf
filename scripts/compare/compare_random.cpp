// Compares the random numbers of two builds of the library bit for bit: every generator in both precisions,
// each distribution with parameters that take each of its methods, NaN, Inf and -0 among them, the raw values
// of Blum-Blum-Shub, and streams after a skip-ahead and a leap-frog. Each case draws from a fresh STATE in
// calls of several sizes, then in many calls of 1 to 5, and compares the variates, INFO and the generator's
// words afterwards.
//
//     g++ -std=c++20 -O2 -Ibench -Iscripts/compare scripts/compare/compare_random.cpp -ldl -o compare_random
//     OMP_NUM_THREADS=3 ./compare_random OLD/libvorn.so NEW/libvorn.so
//
// It then draws at the ends of the unit interval through a generator of the user's, for random parameters,
// and with the word `long` after the builds also draws 2^27 and more numbers from the Twister in single
// precision, where 1 comes about once in 2^25; for each it counts the variates that differ.
//
// It exits with 1 if anything differs but the sign or the payload of a NaN, or a variate of the second build
// lies outside its law at the ends.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "two_builds.h"

namespace {

using I = std::int64_t;

// The name starts the label of a difference; `genid`, `subid` and `seed` go unchanged to the
// initialisation, which is told the length of the seed that stands here, so seeds of one word and
// of several can share the table.
struct Generator {
  std::string name;
  I genid, subid;
  std::vector<I> seed;
  // True where `compare` also draws from streams made by a skip-ahead and a leap-frog; false
  // leaves only the stream straight from the seed.
  bool jumps;
};

const Generator generators[] = {{"congruential", 1, 0, {1}, true},
                                {"congruential from 987654321", 1, 0, {987654321}, true},
                                {"Wichmann-Hill 1", 2, 1, {1, 2, 3, 4}, true},
                                {"Wichmann-Hill 273", 2, 273, {5}, true},
                                {"Twister", 3, 0, {1}, false},
                                {"Twister from 4357 on", 3, 0, {4357, 1, 2, 3, 4}, false},
                                {"MRG32k3a", 4, 0, {1, 2, 3, 4, 5, 6}, true},
                                {"MRG32k3a from 7", 4, 0, {7}, true},
                                {"Blum-Blum-Shub, 5 bits", 5, 5, {1, 1000003, 1, 999983, 1, 12345}, false},
                                {"Blum-Blum-Shub, 12 bits", 5, 12, {1, 1000003, 1, 999983, 1, 777}, false}};

/// The sizes of the calls that make up a case: 5,000 variates, then 1,200 in 400 short calls, which cross
/// the ends of the Twister's blocks at every place in the cycle of sizes.
const std::vector<I> pieces = [] {
  // These five add up to 1 + 2 + 127 + 1000 + 3870 = 5000.
  std::vector<I> sizes = {1, 2, 127, 1000, 3870};
  // The sizes run 1, 2, 3, 4, 5 and start again, 15 variates a cycle, so 80 cycles give the 1,200.
  for (int call = 0; call < 400; ++call) sizes.push_back(1 + call % 5);
  return sizes;
}();

// The letter that starts the routines' names for the precision R, so one template can look up the
// entry points of both.
template <class R>
constexpr char letter = sizeof(R) == 4 ? 's' : 'd';

/// A draw of `n` variates of `width` numbers each into `x`, through one build.
template <class R>
struct Case {
  // Serves as the label and as part of the key in `moves`, so two cases with the same name would
  // be added together there.
  std::string name;
  bool integers;
  // Above 1 only for the vectors: 4 for the multinomial counts, 3 for the other multivariate
  // cases. The buffer must hold `n` times this many numbers.
  I width;
  // Looks its entry point up by name in the build it is given, at every call, so one Case serves
  // both builds. `x` is untyped because the variates may be integers or reals.
  std::function<void(const Library&, I n, I* state, void* x, I* info)> draw;
};

// Seven significant digits hide the error of a single-precision parameter: 0.1f widened to double
// prints as 0.1 and not as 0.1000000015. The sign of -0 is kept, so 0 and -0 give different
// labels.
std::string number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", x);
  return text;
}

/// A distribution whose parameters come before STATE, its variates of type V.
template <class R, class V, class... P>
Case<R> distribution(const std::string& stem, P... parameters) {
  // This is the symbol to look up, so the parameters are appended to a copy and not to it.
  std::string name = std::string(1, letter<R>) + stem;
  using Entry = void(I, P..., I*, V*, I*);
  std::string label = name;
  ((label += " " + number(double(parameters))), ...);
  return {label, std::is_same_v<V, I>, 1, [=](const Library& l, I n, I* state, void* x, I* info) {
            l.find<Entry>(name)(n, parameters..., state, static_cast<V*>(x), info);
          }};
}

// R has to be named by the caller, as no argument determines it, while the types of the parameters
// are deduced.
template <class R, class... P>
Case<R> real(const std::string& stem, P... parameters) {
  return distribution<R, R>(stem, parameters...);
}

template <class R, class... P>
Case<R> integer(const std::string& stem, P... parameters) {
  return distribution<R, I>(stem, parameters...);
}

/// Draws from the table that the set-up `stem`REFERENCE builds in the length that it advises.
template <class R, class... P>
Case<R> table(const std::string& stem, P... parameters) {
  // For the stem `randbinomial` in single precision this gives `srandbinomialreference`.
  std::string set_up = std::string(1, letter<R>) + stem + "reference";
  std::string label = set_up;
  ((label += " " + number(double(parameters))), ...);
  using SetUp = void(P..., R*, I*, I*);
  using Sample = void(I, const R*, I*, I*, I*);
  return {label, true, 1, [=](const Library& l, I n, I* state, void* x, I* info) {
            // A length of -1 and no table make the first call a question: the length it leaves in
            // `lref` sizes the table that the second call fills.
            I lref = -1;
            l.find<SetUp>(set_up)(parameters..., nullptr, &lref, info);
            // If `lref` came back still negative, its conversion to an unsigned size would ask for
            // an enormous vector; at least one element is allocated instead.
            std::vector<R> ref(std::max<I>(lref, 1));
            l.find<SetUp>(set_up)(parameters..., ref.data(), &lref, info);
            l.find<Sample>(std::string(1, letter<R>) + "randgeneraldiscrete")(n, ref.data(), state,
                                                                              static_cast<I*>(x), info);
          }};
}

/// Vectors of M = 3: the covariance below, and a mean with -0 and Inf in it unless `plain`.
template <class R>
std::vector<Case<R>> multivariate() {
  // Static, because the draws below run after this function has returned and still read these
  // arrays, some through the pointer `m`.
  static const R mu[3] = {R(-0.0), 1, 2}, odd_mu[3] = {R(-0.0), INFINITY, 1};
  // The covariance is symmetric, so it reads the same by rows and by columns, and positive
  // definite: its leading minors are 4, 7 and 6. The four probabilities add up to 1.
  static const R c[9] = {4, 1, 0.5, 1, 2, -0.25, 0.5, -0.25, 1}, p[4] = {0.1, 0.2, 0.3, 0.4};
  const std::string prefix(1, letter<R>);
  std::vector<Case<R>> cases;
  using Multinomial = void(I, I, const R*, I, I*, I*, I, I*);
  // 20 trials over 4 classes give 4 counts for each variate. The second `n` is the leading
  // dimension of `x`, which fits the buffer of `n` times `width` numbers that `run` provides.
  cases.push_back(
      {prefix + "randmultinomial 20 of 4", true, 4, [=](const Library& l, I n, I* s, void* x, I* info) {
         l.find<Multinomial>(prefix + "randmultinomial")(n, 20, p, 4, s, static_cast<I*>(x), n, info);
       }});
  using Normal = void(I, I, const R*, const R*, I, I*, R*, I, I*);
  using Student = void(I, I, I, const R*, const R*, I, I*, R*, I, I*);
  // Takes both routines through each mean; the other arguments stay the same.
  for (const R* m : {mu, odd_mu}) {
    auto label = [&](const char* stem) {
      std::string name = prefix;
      name += stem;
      // Compares pointers and not contents. The suffix keeps the results of the two means apart in
      // the report and in `moves`.
      if (m != mu) name += " with -0 and Inf";
      return name;
    };
    cases.push_back({label("randmultinormal"), false, 3, [=](const Library& l, I n, I* s, void* x, I* info) {
                       l.find<Normal>(prefix + "randmultinormal")(n, 3, m, c, 3, s, static_cast<R*>(x), n,
                                                                  info);
                     }});
    cases.push_back(
        {label("randmultistudentst 5"), false, 3, [=](const Library& l, I n, I* s, void* x, I* info) {
           l.find<Student>(prefix + "randmultistudentst")(n, 3, 5, m, c, 3, s, static_cast<R*>(x), n, info);
         }});
  }
  using NormalReference = void(I, const R*, const R*, I, R*, I*, I*);
  using StudentReference = void(I, I, const R*, const R*, I, R*, I*, I*);
  using FromReference = void(I, const R*, I*, R*, I, I*);
  cases.push_back(
      {prefix + "randmultinormalr", false, 3, [=](const Library& l, I n, I* s, void* x, I* info) {
         // 17 numbers for M = 3. Unlike in `table`, the length is given at once and not asked for.
         I lref = 3 * 4 + 5;
         std::vector<R> ref(lref);
         l.find<NormalReference>(prefix + "randmultinormalreference")(3, mu, c, 3, ref.data(), &lref, info);
         l.find<FromReference>(prefix + "randmultinormalr")(n, ref.data(), s, static_cast<R*>(x), n, info);
       }});
  // The same two steps as above, with 7 degrees of freedom handed to the set-up only; the draw
  // takes them from the table.
  cases.push_back(
      {prefix + "randmultistudentstr 7", false, 3, [=](const Library& l, I n, I* s, void* x, I* info) {
         I lref = 3 * 4 + 5;
         std::vector<R> ref(lref);
         l.find<StudentReference>(prefix + "randmultistudentstreference")(3, 7, mu, c, 3, ref.data(), &lref,
                                                                          info);
         l.find<FromReference>(prefix + "randmultistudentstr")(n, ref.data(), s, static_cast<R*>(x), n, info);
       }});
  return cases;
}

template <class R>
std::vector<Case<R>> cases() {
  // `zero` is -0, whereas a plain 0 in the lists below is +0; both occur, because a comparison of
  // bits tells them apart.
  const R nan = NAN, inf = INFINITY, zero = -0.0;
  std::vector<Case<R>> list;
  auto add = [&](Case<R> c) { list.push_back(std::move(c)); };
  // The square of `wide` is 16 times the largest number and overflows; the square of `narrow` is a
  // quarter of the least subnormal number and rounds to 0. As widths of a triangular law they take
  // a squared width past both ends of the range.
  const R most = std::numeric_limits<R>::max(), wide = 4 * std::sqrt(most),
          narrow = std::sqrt(std::numeric_limits<R>::denorm_min()) / 2;
  // Besides ordinary intervals: an empty one, {3, 3}; one that ends at the largest number below 1;
  // and {-most, most}, whose width overflows although both its ends are finite.
  for (auto [a, b] : {std::pair<R, R>{0, 1},
                      {zero, 2},
                      {-3, -0.5},
                      {1, inf},
                      {nan, 1},
                      {3, 3},
                      {-1, 0.1},
                      {0, 1 - std::numeric_limits<R>::epsilon() / 2},
                      {-most, most}})
    add(real<R>("randuniform", a, b));
  // Both routines take the same pairs, with -0, Inf and NaN at either place.
  for (const char* stem : {"randgaussian", "randlognormal"})
    for (auto [m, v] :
         {std::pair<R, R>{0, 1}, {zero, 0.5}, {inf, 1}, {nan, 1}, {1, zero}, {0, inf}, {0, nan}})
      add(real<R>(stem, m, v));
  for (R scale : {R(1), R(2.5), zero, inf, nan}) add(real<R>("randexponential", scale));
  for (auto [a, b] :
       {std::pair<R, R>{2, 1}, {0.5, 3}, {inf, 1}, {1, nan}, {1, zero}, {10, R(6.05e37)}, {10, most / 4}})
    add(real<R>("randweibull", a, b));
  for (const char* stem : {"randlogistic", "randcauchy"})
    for (auto [a, b] : {std::pair<R, R>{0, 1}, {zero, 2}, {inf, 1}, {nan, 1}, {0, inf}, {0, zero}})
      add(real<R>(stem, a, b));
  // Shapes below, at and above 1, from 1e-20 to 1e6, since samplers of the gamma law commonly
  // change method with the shape.
  for (auto [a, b] : {std::pair<R, R>{0.5, 1},
                      {1, 2},
                      {3, 1},
                      {1e-20, 1},
                      {1e6, 0.5},
                      {0.999, 1},
                      {2, inf},
                      {2, nan},
                      {nan, 1}})
    add(real<R>("randgamma", a, b));
  for (I df : {1, 2, 5, 100}) {
    add(real<R>("randchisquared", df));
    add(real<R>("randstudentst", df));
  }
  for (auto [a, b] : {std::pair<I, I>{3, 7}, {1, 1}, {50, 2}, {2, 2}, {5, 2}}) add(real<R>("randf", a, b));
  // Both parameters below 1, both above, one of each, and pairs many orders of magnitude apart.
  for (auto [a, b] : {std::pair<R, R>{0.3, 0.3},
                      {2, 3},
                      {0.5, 3},
                      {3, 0.5},
                      {0.7, 0.01},
                      {1e-6, 1e-6},
                      {1e-6, 1e30},
                      {2, 1e17},
                      {1, 1},
                      {0.7, 0.9},
                      {inf, 1},
                      {1, nan}})
    add(real<R>("randbeta", a, b));
  // Each triple is the lower end, the mode and the upper end. The mode also stands on the lower
  // end, {0.1, 0.1, 0.7}, and on the upper, {0.1, 0.7, 0.7}, where one side of the triangle has no
  // width.
  for (auto [a, b, c] : std::initializer_list<std::array<R, 3>>{{0, 0.5, 1},
                                                                {zero, zero, 1},
                                                                {0, 1, 1},
                                                                {-inf, 0, 1},
                                                                {0.1, 0.1, 0.7},
                                                                {0.1, 0.7, 0.7},
                                                                {0, wide / 2, wide},
                                                                {0, narrow / 2, narrow},
                                                                {-most, 0, most}})
    add(real<R>("randtriangular", a, b, c));
  for (R kappa : {R(0.5), R(2), R(1e10), R(1e17), inf, nan}) add(real<R>("randvonmises", kappa));
  // The count of values goes from 6 through 2^20 and 2^32, reached once from 0 and once from
  // -2^31, to more than 32 bits can number.
  for (auto [a, b] : {std::pair<I, I>{1, 6},
                      {-5, 5},
                      {-5, 70'000},
                      {0, 1'000'000'000},
                      {0, (I{1} << 32) - 1},
                      {-(I{1} << 31), (I{1} << 31) - 1},
                      {0, (I{1} << 20) - 1},
                      {0, I{1} << 40},
                      {0, I{1} << 62}})
    add(integer<R>("randdiscreteuniform", a, b));
  // `p` is a probability of type R beside a count of type I, so the pair fixes the types of the
  // arguments. Each pair is drawn directly and through a table, as are the discrete laws that
  // follow.
  for (auto [t, p] :
       {std::pair<I, R>{10, 0.3}, {1000, 0.5}, {100000, 0.01}, {5500000, 0.25}, {5, zero}, {5, nan}}) {
    add(integer<R>("randbinomial", t, p));
    add(table<R>("randbinomial", t, p));
  }
  // {10, 0, 4} can yield only 0, as the population holds none of the kind counted.
  for (auto [a, b, c] : std::initializer_list<std::array<I, 3>>{{50, 10, 20},
                                                                {1000, 500, 300},
                                                                {100000, 40000, 2},
                                                                {10, 0, 4},
                                                                {16600000, 8300000, 8300000},
                                                                {20000000, 10000000, 10000000}}) {
    add(integer<R>("randhypergeometric", a, b, c));
    add(table<R>("randhypergeometric", a, b, c));
  }
  for (R lambda : {R(0.5), R(100), R(1e6), R(1.04e6), zero, nan}) {
    add(integer<R>("randpoisson", lambda));
    add(table<R>("randpoisson", lambda));
  }
  for (auto [m, p] : {std::pair<I, R>{5, 0.5}, {0, 0.5}, {100, 0.1}, {3, nan}}) {
    add(integer<R>("randnegativebinomial", m, p));
    add(table<R>("randnegativebinomial", m, p));
  }
  for (R p : {R(0.5), R(0.01), R(1), nan}) {
    add(integer<R>("randgeometric", p));
    add(table<R>("randgeometric", p));
  }
  // The loop keeps the temporary vector alive until it ends, so its elements can be moved out.
  for (Case<R>& c : multivariate<R>()) add(std::move(c));
  return list;
}

template <class R>
struct Run {
  // Raw bytes, so that one type holds integers and reals; `compare` casts them back according to
  // `integers`.
  std::vector<unsigned char> variates;
  std::vector<I> state;
  // The first INFO other than 0 among the initialisation and the draws, or 0 if there was none.
  I info = 0;
};

/// A STATE of `g` from the build, changed by `prepare` before the draws, and the variates of `c`.
template <class R>
Run<R> run(const Library& l, const Generator& g, const Case<R>& c,
           const std::function<void(const Library&, I*)>& prepare) {
  using Initialize = void(I, I, const I*, I*, I*, I*, I*);
  auto initialize = l.find<Initialize>(std::string(1, letter<R>) + "randinitialize");
  // With `lstate` at 0 and no STATE, the first call only finds the length to allocate; the second
  // fills the STATE. The INFO of the first is dropped, that of the second kept.
  I lseed = std::ssize(g.seed), lstate = 0, info = 0;
  initialize(g.genid, g.subid, g.seed.data(), &lseed, nullptr, &lstate, &info);
  Run<R> result;
  result.state.assign(lstate, 0);
  initialize(g.genid, g.subid, g.seed.data(), &lseed, result.state.data(), &lstate, &result.info);
  // Has to come after the initialisation and before the first draw, as a jump moves the stream of
  // a finished STATE. The plain stream has an empty function here.
  if (prepare) prepare(l, result.state.data());
  const std::size_t size = c.integers ? sizeof(I) : sizeof(R);
  for (I n : pieces) {
    // Both builds start from the same bytes, so an element that neither writes compares equal and
    // one that only one of them writes shows up. As a float or a double the pattern is a finite
    // number, so `moved` does not pass over it as a NaN.
    std::vector<unsigned char> x(n * c.width * size, 0x7f);
    // Not 0, so a call that leaves INFO unwritten is seen as well.
    I piece_info = -12345;
    c.draw(l, n, result.state.data(), x.data(), &piece_info);
    // Later calls do not replace an earlier refusal, but the draws go on, so both builds make the
    // same sequence of calls.
    if (result.info == 0) result.info = piece_info;
    result.variates.insert(result.variates.end(), x.begin(), x.end());
  }
  // The first word of the STATE is taken as the number of words in use, held between 0 and the
  // length allocated. The words beyond it are left out of the comparison.
  result.state.resize(std::max<I>(0, std::min<I>(std::ssize(result.state), result.state[0])));
  return result;
}

/// Whether two values have the same bits.
template <class V>
bool same_bits(V a, V b) {
  using Bits = std::conditional_t<sizeof(V) == 4, std::uint32_t, std::uint64_t>;
  // Unlike ==, this tells 0 from -0 and finds a NaN equal to itself.
  return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
}

/// How many of `count` values differ, a NaN against a NaN not counted.
template <class V>
long moved(const V* a, const V* b, std::size_t count) {
  // For example, {1, 0, NaN} against {1, -0, NaN} gives 1, whatever the payloads of the NaNs.
  // Integers pass through the same test, where the conversion to double never yields a NaN.
  long differing = 0;
  for (std::size_t i = 0; i < count; ++i)
    differing += !same_bits(a[i], b[i]) && !(std::isnan(double(a[i])) && std::isnan(double(b[i])));
  return differing;
}

/// For each case that differs: the values that differ, the STATEs after that differ, and the runs.
struct Moves {
  // `values` counts single numbers, `states` and `runs` count pairs of runs; a pair adds at most 1
  // to each of those two.
  long values = 0, states = 0, runs = 0;
};
// Keyed by the case and the way its stream was made, so the generators are added together, while
// the letter in the name keeps the precisions apart. `compare` fills it and `main` prints it in
// the order of the names.
std::map<std::string, Moves> moves;

template <class R>
void compare(const Library (&builds)[2], Tally& tally, long& values, long& refused) {
  using Jump = std::function<void(const Library&, I*)>;
  // The stream straight from the seed, with an empty label and nothing to do before the draws.
  std::vector<std::pair<std::string, Jump>> streams = {{"", nullptr}};
  for (const Generator& g : generators) {
    // A copy for each generator, so the jumps added for one do not pass to the next, which may
    // have none.
    std::vector<std::pair<std::string, Jump>> ways = streams;
    if (g.jumps) {
      using Skip = void(I, I*, I*);
      using Leap = void(I, I, I*, I*);
      const std::string prefix(1, letter<R>);
      ways.push_back({" after a skip of 100,003", [=](const Library& l, I* s) {
                        I info;
                        l.find<Skip>(prefix + "randskipahead")(100003, s, &info);
                      }});
      ways.push_back({" as stream 3 of 7", [=](const Library& l, I* s) {
                        I info;
                        l.find<Leap>(prefix + "randleapfrog")(7, 3, s, &info);
                      }});
    }
    std::vector<Case<R>> list = cases<R>();
    // The raw values exist for this generator alone, so the case is added to its list here and not
    // in `cases`.
    if (g.genid == 5) {
      using Raw = void(I, I*, R*, I*);
      const std::string name = std::string(1, letter<R>) + "randblumblumshub";
      list.push_back({name, false, 1, [=](const Library& l, I n, I* s, void* x, I* info) {
                        l.find<Raw>(name)(n, s, static_cast<R*>(x), info);
                      }});
    }
    for (const auto& [way, prepare] : ways)
      for (const Case<R>& c : list) {
        // After a jump a few distributions suffice to show where the stream stands. The match is
        // by part of the name, so `uniform` also keeps the discrete uniform law.
        if (!way.empty() && c.name.find("uniform") == std::string::npos &&
            c.name.find("gaussian") == std::string::npos && c.name.find("gamma") == std::string::npos)
          continue;
        // Each build makes its own STATE from the seed and draws from that; nothing passes from
        // one build to the other.
        Run<R> a = run<R>(builds[0], g, c, prepare), b = run<R>(builds[1], g, c, prepare);
        std::string what = g.name + way + ": " + c.name;
        if (c.integers)
          tally.results(reinterpret_cast<const I*>(a.variates.data()),
                        reinterpret_cast<const I*>(b.variates.data()), a.variates.size() / sizeof(I), a.info,
                        b.info, what);
        else
          tally.results(reinterpret_cast<const R*>(a.variates.data()),
                        reinterpret_cast<const R*>(b.variates.data()), a.variates.size() / sizeof(R), a.info,
                        b.info, what);
        // Only the words that both STATEs have are read. A difference in length goes in the place
        // of the second INFO: 40 words against 38 are reported as 0 against 2.
        tally.results(a.state.data(), b.state.data(), std::min(a.state.size(), b.state.size()), 0,
                      long(a.state.size()) - long(b.state.size()), what + ", the STATE after");
        long count = long(a.variates.size() / (c.integers ? sizeof(I) : sizeof(R)));
        long differing = c.integers ? moved(reinterpret_cast<const I*>(a.variates.data()),
                                            reinterpret_cast<const I*>(b.variates.data()), count)
                                    : moved(reinterpret_cast<const R*>(a.variates.data()),
                                            reinterpret_cast<const R*>(b.variates.data()), count);
        // Unlike the call above, this comparison of vectors takes in the lengths too.
        bool state_differs = a.state != b.state;
        if (differing > 0 || state_differs || a.info != b.info) {
          // The entry is created here, so only cases with some difference ever appear in the map.
          Moves& m = moves[c.name + way];
          m.values += differing;
          m.states += state_differs;
          ++m.runs;
        }
        // Numbers and not variates are counted: the 6,200 variates of a case with `width` 3 add
        // 18,600.
        values += long(a.variates.size() / (c.integers ? sizeof(I) : sizeof(R)));
        // Judged by the first build; an INFO that differs in the second is passed to the tally
        // above.
        refused += a.info != 0;
      }
  }
}

// The ends of the unit interval, through a generator of the user's that delivers them in turn, for random
// parameters of the distributions whose variates they take out of their laws.

template <class R>
const std::vector<R> ends = {0,
                             R(0x1p-31),
                             std::numeric_limits<R>::epsilon() / 2,
                             0.5,
                             1 - std::numeric_limits<R>::epsilon(),
                             1 - std::numeric_limits<R>::epsilon() / 2,
                             1};

// Sets the count in `state[4]` to 0, from where `deliver_ends` goes on. `state[0]` gives the
// length, 5 words, so a STATE needs room for at least these.
void start_ends(const I*, const I*, const I*, I*, I* state, I*, I* info) {
  std::fill_n(state, 5, 0);
  state[0] = 5;
  state[1] = 5151;
  *info = 0;
}

template <class R>
void deliver_ends(const I* n, I* state, R* x, I* info) {
  // The position lives in the STATE and so carries on from one call to the next. A law that takes
  // one number for each variate meets all 7 values three times in 21 draws; one that takes two
  // meets each value at both places, as 2 and 7 have no common factor.
  for (I i = 0; i < *n; ++i) x[i] = ends<R>[std::size_t(state[4]++) % ends<R>.size()];
  *info = 0;
}

/// A draw of 21 variates and the bounds of their law.
template <class R>
struct Set {
  std::function<void(const Library&, I* state, R* x, I* info)> draw;
  // Both bounds belong to the law. They are doubles, which hold every bound of type float exactly;
  // an infinite bound leaves that side open.
  double low, high;
};

template <class R>
std::vector<std::pair<std::string, std::vector<Set<R>>>> end_sets() {
  // A fixed seed, so every run of the program tries the same parameters and a set number in a
  // message can be found again.
  std::mt19937_64 random(51);
  std::uniform_real_distribution<double> unit(0, 1);
  // A factor from 1 to 2 times a power of two from 2^-40 to 2^40, each exponent equally likely, so
  // the ends of an interval often differ widely in size.
  auto magnitude = [&] { return R(std::ldexp(1 + unit(random), int(std::floor(unit(random) * 81)) - 40)); };
  auto signed_magnitude = [&] { return unit(random) < 0.5 ? -magnitude() : magnitude(); };
  const std::string p(1, letter<R>);
  using Two = void(I, R, R, I*, R*, I*);
  using Three = void(I, R, R, R, I*, R*, I*);
  using One = void(I, I, I*, R*, I*);
  using Pair = void(I, I, I, I*, R*, I*);
  const double inf = INFINITY;
  std::vector<std::pair<std::string, std::vector<Set<R>>>> families;
  std::vector<Set<R>> sets;
  for (int i = 0; i < 2000; ++i) {
    R a = signed_magnitude(), b = signed_magnitude();
    // Equal ends would leave no interval, and the swap puts the lower end first, as the bounds of
    // the Set require.
    if (a == b) continue;
    if (b < a) std::swap(a, b);
    sets.push_back(
        {[=](const Library& l, I* s, R* x, I* info) { l.find<Two>(p + "randuniform")(21, a, b, s, x, info); },
         a, b});
  }
  families.push_back({p + "randuniform", std::move(sets)});
  // A moved-from vector has no specified contents, so it is emptied before the next family uses
  // it.
  sets.clear();
  for (int i = 0; i < 3000; ++i) {
    R v[3] = {signed_magnitude(), signed_magnitude(), signed_magnitude()};
    // After sorting, v[0] and v[2] are the ends and v[1] is the mode. A third of the sets keep it
    // between them, a third put it on the lower end and a third on the upper.
    std::sort(v, v + 3);
    if (i % 3 == 1) v[1] = v[0];
    if (i % 3 == 2) v[1] = v[2];
    if (v[0] == v[2]) continue;
    sets.push_back({[=](const Library& l, I* s, R* x, I* info) {
                      l.find<Three>(p + "randtriangular")(21, v[0], v[1], v[2], s, x, info);
                    },
                    v[0], v[2]});
  }
  families.push_back({p + "randtriangular", std::move(sets)});
  sets.clear();
  const double top = std::log10(double(std::numeric_limits<R>::max()));
  for (int i = 0; i < 2000; ++i) {
    // Shapes run from 0.5 to about 20, scales from 1e-3 to the largest number, both spread evenly
    // over their logarithms.
    R shape = R(std::exp2(unit(random) * 5.3 - 1)), scale = R(std::pow(10.0, unit(random) * (top + 3) - 3));
    // Only where every variate, the root of at most -scale·ln of the least normal number, is finite.
    long double most = -(long double)scale * std::log((long double)std::numeric_limits<R>::min());
    // The test is made in logarithms, so the root itself cannot overflow. In single precision -ln
    // of the least normal number is 87.3: scale 1 with shape 0.5 gives 1.94 / 0.5 = 3.9, below
    // 38.5, and is kept; scale 1e30 gives 31.94 / 0.5 = 63.9 and is dropped.
    if (std::log10(most) / shape >= top) continue;
    sets.push_back({[=](const Library& l, I* s, R* x, I* info) {
                      l.find<Two>(p + "randweibull")(21, shape, scale, s, x, info);
                    },
                    0, inf});
  }
  families.push_back({p + "randweibull", std::move(sets)});
  sets.clear();
  for (I df = 1; df <= 10; ++df)
    sets.push_back(
        {[=](const Library& l, I* s, R* x, I* info) { l.find<One>(p + "randstudentst")(21, df, s, x, info); },
         -inf, inf});
  families.push_back({p + "randstudentst", std::move(sets)});
  sets.clear();
  for (I df1 = 1; df1 <= 10; ++df1)
    for (I df2 = 1; df2 <= 10; ++df2)
      sets.push_back({[=](const Library& l, I* s, R* x, I* info) {
                        l.find<Pair>(p + "randf")(21, df1, df2, s, x, info);
                      },
                      0, inf});
  families.push_back({p + "randf", std::move(sets)});
  return families;
}

/// Counts, for each family, the sets and the variates that differ between the builds, and whether the old
/// build's variates that differ lay outside the law, as every variate of the new build must lie inside it.
template <class R>
void compare_ends(const Library (&builds)[2], long& outside_in_new) {
  using Register = void(void*, void*, const I*, const I*, const I*, I*, I*, I*, I*);
  const std::string p(1, letter<R>);
  for (auto& [family, sets] : end_sets<R>()) {
    long sets_moved = 0, values_moved = 0, were_inside = 0;
    for (const Set<R>& set : sets) {
      R x[2][21];
      I info[2];
      for (int b = 0; b < 2; ++b) {
        // A new STATE for each set and each build, so both builds receive the ends from the first
        // one on. The 8 words leave room for the 5 that `start_ends` writes.
        I genid = 99, subid = 0, seed = 1, lseed = 1, lstate = 8, state[8], rinfo;
        builds[b].find<Register>(p + "randinitializeuser")(reinterpret_cast<void*>(start_ends),
                                                           reinterpret_cast<void*>(deliver_ends<R>), &genid,
                                                           &subid, &seed, &lseed, state, &lstate, &rinfo);
        set.draw(builds[b], state, x[b], &info[b]);
      }
      // The test for finite values makes an infinite bound mean any finite number, and rejects a
      // NaN.
      auto inside = [&](R v) { return std::isfinite(v) && v >= set.low && v <= set.high; };
      long differing = moved(x[0], x[1], 21);
      // A set also counts as moved when the variates agree and only INFO differs.
      sets_moved += differing > 0 || info[0] != info[1];
      values_moved += differing;
      for (int i = 0; i < 21; ++i) {
        // The count goes up only for a variate outside, as the second operand is not evaluated
        // otherwise. `main` passes the same count for both precisions, so at most ten messages
        // appear in all. The format %a shows the exact bits.
        if (!inside(x[1][i]) && outside_in_new++ < 10)
          std::fprintf(stderr, "outside: %s, set %zu, variate %d: %a in [%a, %a]\n", family.c_str(),
                       std::size_t(&set - sets.data()), i, double(x[1][i]), set.low, set.high);
        // Counts changes that cannot be explained by an old variate outside its law.
        were_inside += !same_bits(x[0][i], x[1][i]) && inside(x[0][i]);
      }
    }
    std::printf(
        "  %s at the ends: %ld of %zu sets and %ld of %zu variates differ, %ld of them inside the law\n",
        family.c_str(), sets_moved, sets.size(), values_moved, 21 * sets.size(), were_inside);
  }
}

/// Long draws from the Twister in single precision, where about one number in 2^25 is 1: the variates that
/// differ, and those of them that the first build gave inside the law.
void compare_long_runs(const Library (&builds)[2]) {
  using Two = void(I, float, float, I*, float*, I*);
  using Three = void(I, float, float, float, I*, float*, I*);
  using One = void(I, I, I*, float*, I*);
  using Pair = void(I, I, I, I*, float*, I*);
  struct Run {
    std::string name;
    long count;
    // Written below as float constants where they are fractions: 0.1f is slightly above the double
    // 0.1, so with 0.1 as the bound a variate equal to the parameter itself would count as
    // outside.
    double low, high;
    std::function<void(const Library&, I n, I* s, float* x, I* info)> draw;
  };
  const double inf = INFINITY;
  const Run runs[] = {
      {"sranduniform -1 0.1", 1L << 28, -1, 0.1f,
       [](const Library& l, I n, I* s, float* x, I* info) {
         l.find<Two>("sranduniform")(n, -1, 0.1f, s, x, info);
       }},
      {"srandtriangular 0.3 0.3 1.7", 1L << 27, 0.3f, 1.7f,
       [](const Library& l, I n, I* s, float* x, I* info) {
         l.find<Three>("srandtriangular")(n, 0.3f, 0.3f, 1.7f, s, x, info);
       }},
      {"srandtriangular 0.7 0.7 5.9", 1L << 27, 0.7f, 5.9f,
       [](const Library& l, I n, I* s, float* x, I* info) {
         l.find<Three>("srandtriangular")(n, 0.7f, 0.7f, 5.9f, s, x, info);
       }},
      {"srandstudentst 2", 1L << 27, -inf, inf,
       [](const Library& l, I n, I* s, float* x, I* info) {
         l.find<One>("srandstudentst")(n, 2, s, x, info);
       }},
      {"srandf 5 2", 1L << 27, 0, inf,
       [](const Library& l, I n, I* s, float* x, I* info) { l.find<Pair>("srandf")(n, 5, 2, s, x, info); }},
      {"srandweibull 10 6.05e37", 1000000, 0, inf, [](const Library& l, I n, I* s, float* x, I* info) {
         l.find<Two>("srandweibull")(n, 10, 6.05e37f, s, x, info);
       }}};
  using Initialize = void(I, I, const I*, I*, I*, I*, I*);
  // Large enough for long draws, small enough to hold: 2^28 variates take 256 calls on two buffers
  // of 4 MB.
  constexpr I chunk = 1 << 20;
  std::vector<float> x[2] = {std::vector<float>(chunk), std::vector<float>(chunk)};
  for (const Run& run : runs) {
    // One STATE for each build, kept over all chunks of a run, so the chunks continue a single
    // stream. Each run starts again from the seed 1.
    I state[2][633], seed = 1, lseed = 1, lstate = 633, info;
    for (int b = 0; b < 2; ++b)
      builds[b].find<Initialize>("srandinitialize")(3, 0, &seed, &lseed, state[b], &lstate, &info);
    long differing = 0, were_inside = 0, outside = 0;
    for (long done = 0; done < run.count; done += chunk) {
      // The last chunk may be shorter; the 1,000,000 variates of the Weibull run fit in a single
      // one.
      I n = std::min<long>(chunk, run.count - done);
      for (int b = 0; b < 2; ++b) run.draw(builds[b], n, state[b], x[b].data(), &info);
      for (I i = 0; i < n; ++i) {
        auto inside = [&](float v) { return std::isfinite(v) && v >= run.low && v <= run.high; };
        // Goes by the bits alone, so unlike in `moved` two NaNs with different payloads count.
        bool differs = !same_bits(x[0][i], x[1][i]);
        differing += differs;
        were_inside += differs && inside(x[0][i]);
        // Looks at every variate of the second build, whether or not it differs from the first.
        outside += !inside(x[1][i]);
      }
    }
    // These counts are printed and go no further; they do not reach the tally or the exit code.
    std::printf("  %s, %ld from the Twister: %ld differ, %ld of them inside the law; %ld outside it now\n",
                run.name.c_str(), run.count, differing, were_inside, outside);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "");
  Tally tally;
  long values = 0, refused = 0;
  compare<float>(builds, tally, values, refused);
  compare<double>(builds, tally, values, refused);
  std::printf("%ld values compared; %ld cases refused an argument, alike in both builds or not\n", values,
              refused);
  // Must follow both calls of `compare`, which fill the map.
  for (const auto& [name, m] : moves)
    std::printf("  %s: %ld values and %ld STATEs after differ, in %ld of its runs\n", name.c_str(), m.values,
                m.states, m.runs);
  if (given(argc, argv, "long")) compare_long_runs(builds);
  long outside_in_new = 0;
  compare_ends<float>(builds, outside_in_new);
  compare_ends<double>(builds, outside_in_new);
  std::printf("%ld variates of the second build lie outside their law at the ends\n", outside_in_new);
  // The tally holds only what `compare` found. From the draws at the ends, only variates of the
  // second build outside their law raise the exit code; mere differences there are printed. Both
  // operands are evaluated, so the report always appears.
  return tally.report(false) | (outside_in_new > 0);
}
