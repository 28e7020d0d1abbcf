// One sequence: every short length, every algorithm and radix, and long lengths.
#include <cstring>
#include <ranges>
#include <thread>

#include "calls.h"
#include "f77/real_fft.h"
#include "fft/roots.h"
#include "support/child.h"

namespace vorn::test {
namespace {

using fft::Algorithm;
using fft::Factors;

VORN_TYPED_SUITE(ComplexSequence, Complexes);

TYPED_TEST(ComplexSequence, MatchesTheDefinition) {
  using T = TypeParam;
  std::vector<Index> lengths = {289, 1000, 1001, 1009, 4096};
  for (Index n = 1; n <= 130; ++n) lengths.push_back(n);
  for (Index n : lengths) {
    auto input = random_sequence<T>(n);
    CommArray<T> comm(comm_size<T>(n), n % 4);
    Index info = 1;
    f77::fft1d(0, n, static_cast<T*>(nullptr), comm.elements(), info);
    for (int sign : {-1, 1}) {
      auto x = rounded<T>(input);
      f77::fft1d(sign, n, x.data(), comm.elements(), info);
      EXPECT_EQ(info, 0);
      EXPECT_LT(error_of(x, direct_transform(input, sign, n), 1 / std::sqrt(1.0L * n)), tolerance) << n;
    }
  }
}

/// Runs a recipe at each vector width: in place, out of place, and as one of several strided lines.
template <Scalar T>
void check_recipe(Algorithm algorithm, const Factors& factors) {
  using R = RealOf<T>;
  SCOPED_TRACE(testing::Message() << "algorithm " << Index(algorithm) << ": "
                                  << testing::PrintToString(std::vector(factors.begin(), factors.end())));
  constexpr Index lines = 5;
  Index n = product_of(factors), info;
  CommArray<T> comm = planned<T>(algorithm, factors);
  auto input = random_sequence<T>(n);

  for (auto [sign, scale] : {std::pair{-1, R(1)}, {1, R(0.3)}}) {
    auto first = rounded<T>(input);
    f77::fft1dx(sign, scale, true, n, first.data(), 1, first.data(), 1, comm.elements(), info);
    EXPECT_LT(error_of(first, direct_transform(input, sign, n), scale), tolerance);
    on_each_processor({1}, [&] {
      Guarded<T> x = rounded<T>(input), y(n), many(lines * n);
      f77::fft1dx(sign, scale, false, n, x.data(), 1, y.data(), 1, comm.elements(), info);
      EXPECT_TRUE(identical(x, rounded<T>(input)));
      EXPECT_TRUE(identical(y, first));
      for (Index i = 0; i < lines * n; ++i) many[i] = x[i / lines];
      f77::fft1mx(sign, scale, true, lines, n, many.data(), lines, 1, y.data(), 1, 1, comm.elements(), info);
      EXPECT_TRUE(std::ranges::all_of(std::views::iota(0, lines * n),
                                      [&](Index i) { return many[i] == first[i / lines]; }));
    });
  }
}

template <Scalar T>
std::vector<Algorithm> algorithms() {
  return {Algorithm::general, Algorithm::mixed_radix,
          is_single<T> ? Algorithm::power_of_two : Algorithm::by_rows};
}

template <Scalar T>
void check_under_each_algorithm(const Factors& factors) {
  Index n = product_of(factors);
  for (Algorithm algorithm : algorithms<T>())
    if (!fft::is_short(n) && (algorithm != Algorithm::power_of_two || fft::is_power_of_two(n)))
      check_recipe<T>(algorithm, factors);
}

TYPED_TEST(ComplexSequence, EveryRadixRunsInEveryPosition) {
  for (Index r : {2, 3, 4, 5, 7, 8, 11, 13, 16, 17})
    for (const Factors& factors :
         {Factors{r, 8}, {r, 7}, {r, 2}, {8, r}, {3, r}, {2, r, 4}, {4, r, 2}, {5, r, 3}, {r, 4, 4}})
      check_under_each_algorithm<TypeParam>(factors);
}

TYPED_TEST(ComplexSequence, CompositeFactorsRunBlockedOrAreSplit) {
  for (const fft::Composite& composite : fft::composites)
    for (Index r = composite.factor; const Factors& factors : {Factors{r}, {4, r}, {2, r, 2}})
      check_under_each_algorithm<TypeParam>(factors);
  for (const Factors& factors :
       {Factors{5, 20, 3}, {4, 32, 2}, {4, 27, 2}, {4, 128, 2}, {6, 10}, {49, 3}, {1024}})
    check_under_each_algorithm<TypeParam>(factors);
}

/// A call that repeats the last may reuse its preparations, but only while its plan, direction and scale
/// stay.
TYPED_TEST(ComplexSequence, RepeatedCallsFollowEachChangeOfPlan) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index n = 64;
  auto input = random_sequence<T>(n);
  // xFFT1MX of one sequence makes all its preparations afresh.
  auto run = [&](CommArray<T>& comm, int sign, R scale, bool afresh = false) {
    Guarded<T> x = rounded<T>(input), y(n);
    Index info;
    if (afresh) {
      f77::fft1mx(sign, scale, false, 1, n, x.data(), 1, n, y.data(), 1, n, comm.elements(), info);
    } else {
      f77::fft1dx(sign, scale, false, n, x.data(), 1, y.data(), 1, comm.elements(), info);
    }
    return y;
  };
  // Each call differs from the one before it in one respect: the direction, the scale or the plan.
  std::pair<int, R> calls[] = {{-1, 1}, {-1, 0.5}, {1, 0.5}, {-1, 1}};
  std::pair<Algorithm, Factors> recipes[] = {{Algorithm::general, {8, 8}},
                                             {Algorithm::general, {4, 16}},
                                             {Algorithm::mixed_radix, {4, 16}},
                                             {Algorithm::mixed_radix, {2, 4, 8}}};
  std::vector<Guarded<T>> in_one_comm, afresh;
  CommArray<T> shared(comm_size<T>(n));
  for (auto& [algorithm, factors] : recipes) {
    fft::Plan<T> plan{n, {algorithm, factors}, nullptr};
    fft::Comm<T>(shared.data(), {&n, 1}).write(0, plan);
    for (auto [sign, scale] : calls) in_one_comm.push_back(run(shared, sign, scale));
  }
  for (auto& [algorithm, factors] : recipes) {
    CommArray<T> own = planned<T>(algorithm, factors);
    for (auto [sign, scale] : calls) afresh.push_back(run(own, sign, scale, true));
  }
  for (Index i = 0; i < std::ssize(in_one_comm); ++i)
    EXPECT_TRUE(identical(in_one_comm[i], afresh[i])) << "call " << i;
}

/// A plan that COMM no longer holds is not run, though the call repeats the last in every other respect.
TYPED_TEST(ComplexSequence, RepeatedCallsStopAtAPlanThatIsGone) {
  using T = TypeParam;
  constexpr Index n = 64;
  Guarded<T> x = rounded<T>(random_sequence<T>(n)), kept(n), after(n), expected(n);
  Index info;
  CommArray<T> fresh(comm_size<T>(n));
  f77::fft1d(0, n, x.data(), fresh.elements(), info);
  f77::fft1dx(-1, 1, false, n, x.data(), 1, expected.data(), 1, fresh.elements(), info);
  // Its list of factors gone, the plan in COMM is no plan, and the call makes the default one.
  CommArray<T> comm = planned<T>(Algorithm::mixed_radix, {2, 2, 16});
  for (int call = 0; call < 2; ++call)
    f77::fft1dx(-1, 1, false, n, x.data(), 1, kept.data(), 1, comm.elements(), info);
  auto* list = const_cast<RealOf<T>*>(table_in(comm, n)) + fft::table_size<T>(n).value() + 2 * n;
  *list = nan<RealOf<T>>;
  f77::fft1dx(-1, 1, false, n, x.data(), 1, after.data(), 1, comm.elements(), info);
  EXPECT_EQ(info, 0);
  EXPECT_TRUE(identical(after, expected));
  EXPECT_FALSE(identical(kept, expected));
}

/// Real and complex calls in turn each run their own plan.
TYPED_TEST(ComplexSequence, RealAndComplexCallsTakeTurnsAtWhatTheThreadKeeps) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index n = 64;
  Guarded<T> x = rounded<T>(random_sequence<T>(n)), alone(n), between(n), spectrum(n), real_alone(n);
  Guarded<R> signal(n, R(0.25));
  CommArray<T> comm(comm_size<T>(n));
  std::vector<R> real_comm(4 * n + 200);
  Index info;
  f77::fft1d(0, n, x.data(), comm.elements(), info);
  f77::scfft1d(0, n, signal.data(), spectrum.data(), real_comm.data(), info);
  f77::fft1dx(-1, 0.5, false, n, x.data(), 1, alone.data(), 1, comm.elements(), info);
  f77::scfft1d(1, n, signal.data(), real_alone.data(), real_comm.data(), info);
  for (int turn = 0; turn < 3; ++turn) {
    f77::fft1dx(-1, 0.5, false, n, x.data(), 1, between.data(), 1, comm.elements(), info);
    EXPECT_TRUE(identical(between, alone)) << turn;
    f77::scfft1d(1, n, signal.data(), spectrum.data(), real_comm.data(), info);
    EXPECT_TRUE(identical(spectrum, real_alone)) << turn;
  }
}

/// A repeated sequence runs its sweeps from a list, if there is room for them; else as other sequences do.
TYPED_TEST(ComplexSequence, RepeatedCallsOfManySweepsAgreeWithCallsMadeAfresh) {
  using T = TypeParam;
  // A direct stage before the last has two sweeps: 7, 8 and 9 of them.
  for (const Factors& factors : {Factors{17, 17, 17, 2}, {17, 17, 17, 3, 2}, {17, 17, 17, 17, 2}}) {
    Index n = product_of(factors), info;
    CommArray<T> comm = planned<T>(Algorithm::general, factors);
    Guarded<T> x = rounded<T>(random_sequence<T>(n)), listed(n), afresh(n);
    for (int call = 0; call < 2; ++call)
      f77::fft1dx(1, 0.5, false, n, x.data(), 1, listed.data(), 1, comm.elements(), info);
    f77::fft1mx(1, 0.5, false, 1, n, x.data(), 1, n, afresh.data(), 1, n, comm.elements(), info);
    EXPECT_TRUE(identical(listed, afresh)) << n;
  }
}

/// Two COMMs may hold the same plan; each call takes the table of its own.
TYPED_TEST(ComplexSequence, RepeatedCallsReadThePlanOfTheirOwnComm) {
  using T = TypeParam;
  constexpr Index n = 64;
  CommArray<T> first = planned<T>(fft::Algorithm::general, {4, 16}),
               second = planned<T>(fft::Algorithm::general, {16, 4});
  Guarded<T> x = rounded<T>(random_sequence<T>(n)), y(n), z(n), y_alone(n), z_alone(n);
  Index info;
  std::thread([&] {
    f77::fft1dx(-1, 1, false, n, x.data(), 1, y_alone.data(), 1, first.elements(), info);
  }).join();
  std::thread([&] {
    f77::fft1dx(-1, 1, false, n, x.data(), 1, z_alone.data(), 1, second.elements(), info);
  }).join();
  ASSERT_FALSE(identical(y_alone, z_alone));
  f77::fft1dx(-1, 1, false, n, x.data(), 1, y.data(), 1, first.elements(), info);
  f77::fft1dx(-1, 1, false, n, x.data(), 1, z.data(), 1, second.elements(), info);
  EXPECT_TRUE(identical(y, y_alone));
  EXPECT_TRUE(identical(z, z_alone));
}

// A sequence whose elements lie apart, in place or not, of a short or a planned length, through either form
// of one sequence, gives the bits of the contiguous one and leaves the elements between alone: copied by
// whole vectors at both widths, with the lengths that leave one, two or three numbers over.
TYPED_TEST(ComplexSequence, ASequenceWithGapsHasTheBitsOfAContiguousOne) {
  using T = TypeParam;
  for (Index n : {7, 12, 16, 25, 30, 60, 64, 1000})
    for (Index inc : {2, 3})
      for (bool in_place : {false, true})
        for (bool multiple : {false, true})
          for (Index mode : {-1, 1})
            on_each_processor({1, 3}, [&] {
              SCOPED_TRACE(testing::Message() << n << " inc " << inc << " in place " << in_place
                                              << " multiple " << multiple << " mode " << mode);
              CommArray<T> comm(comm_size<T>(n));
              Guarded<T> x = rounded<T>(random_sequence<T>(n)), expected(n);
              Index info;
              f77::fft1dx(0, 1, false, n, x.data(), 1, expected.data(), 1, comm.elements(), info);
              f77::fft1dx(mode, 0.5, false, n, x.data(), 1, expected.data(), 1, comm.elements(), info);
              Guarded<T> from(n * inc, nan<T>), to(n * inc, nan<T>);
              for (Index i = 0; i < n; ++i) from[i * inc] = x[i];
              T* result = in_place ? from.data() : to.data();
              if (multiple) {
                f77::fft1mx(mode, 0.5, in_place, 1, n, from.data(), inc, 1, to.data(), inc, 1,
                            comm.elements(), info);
              } else {
                f77::fft1dx(mode, 0.5, in_place, n, from.data(), inc, to.data(), inc, comm.elements(), info);
              }
              EXPECT_EQ(info, 0);
              Guarded<T> got(n);
              for (Index i = 0; i < n; ++i) got[i] = result[i * inc];
              EXPECT_TRUE(identical(got, expected));
              Index gaps = 0;
              for (Index i = 0; i < n * inc; ++i) gaps += i % inc != 0 && is_nan(result[i]);
              EXPECT_EQ(gaps, n * (inc - 1));
            });
}

// One direction at scales in turn, each scale in either direction, runs from what the thread keeps with the
// bits of each call on a thread that keeps nothing.
TYPED_TEST(ComplexSequence, ScalesInTurnGiveTheBitsOfEachAlone) {
  using T = TypeParam;
  for (Index n : {24, 64, 100, 1024}) {
    CommArray<T> comm(comm_size<T>(n));
    Guarded<T> x = rounded<T>(random_sequence<T>(n)), y(n);
    Index info;
    f77::fft1dx(0, 1, false, n, x.data(), 1, y.data(), 1, comm.elements(), info);
    const struct {
      Index mode;
      RealOf<T> scale;
    } calls[] = {{-1, 1}, {-1, 0.25}, {1, 0.25}, {-1, 1}, {-1, 0.5}, {1, 1}, {-1, 0.25}, {-1, 1}};
    std::vector<Guarded<T>> alone;
    for (auto [mode, scale] : calls) {
      std::thread([&] {
        f77::fft1dx(mode, scale, false, n, x.data(), 1, y.data(), 1, comm.elements(), info);
      }).join();
      alone.push_back(y);
    }
    for (int round = 0; round < 2; ++round)
      for (std::size_t i = 0; i < std::size(calls); ++i) {
        f77::fft1dx(calls[i].mode, calls[i].scale, false, n, x.data(), 1, y.data(), 1, comm.elements(), info);
        EXPECT_TRUE(identical(y, alone[i])) << n << " call " << i << " round " << round;
      }
  }
}

// So do those of the multiple form of one contiguous sequence, which gives the bits of the call of one.
TYPED_TEST(ComplexSequence, RepeatedCallsOfOneSequenceForkNothingAndAllocateNothing) {
  using T = TypeParam;
  ScopedThreads threads(3);
  Guarded<T> x(1000, T(1)), y(1000), z(1000);
  CommArray<T> comm(comm_size<T>(1000));
  Index info;
  f77::fft1d(0, 1000, x.data(), comm.elements(), info);
  f77::fft1d(-1, 1000, x.data(), comm.elements(), info);  // which keeps the plan, with a copy of its table
  Footprint taken = footprint([&] {
    for (int sign : {-1, 1, -1}) {
      f77::fft1d(sign, 1000, x.data(), comm.elements(), info);
      f77::fft1dx(sign, 0.5, false, 1000, x.data(), 1, y.data(), 1, comm.elements(), info);
      f77::fft1mx(sign, 0.5, false, 1, 1000, x.data(), 1, 1000, z.data(), 1, 1000, comm.elements(), info);
      EXPECT_TRUE(identical(y, z));
      f77::fft1mx(sign, 0.5, true, 1, 1000, z.data(), 1, 7, nullptr, 0, 0, comm.elements(), info);
      f77::fft1dx(sign, 0.5, true, 1000, y.data(), 1, nullptr, 0, comm.elements(), info);
      EXPECT_TRUE(identical(y, z));
      f77::fft1dx(sign, 0.5, false, 16, x.data(), 1, y.data(), 1, comm.elements(), info);
    }
  });
  EXPECT_EQ(taken.regions, 0);
  EXPECT_EQ(taken.heap_blocks, 0);
}

/// The codelets whose buffers outgrow the stack run in scratch that each thread takes once and keeps, and
/// that a forked child has too; a thread that cannot have it runs the stages, with the same bits.
TYPED_TEST(ComplexSequence, LongCodeletsRunInScratchThatEachThreadTakesOnce) {
  using T = TypeParam;
  constexpr Index n = is_single<T> ? 1024 : 512;
  Guarded<T> x = rounded<T>(random_sequence<T>(n)), kept(n), again(n), without(n), in_parent(n);
  CommArray<T> comm(comm_size<T>(n));
  Index info;
  f77::fft1d(0, n, x.data(), comm.elements(), info);
  auto transform = [&](Guarded<T>& y) {
    f77::fft1dx(-1, 0.5, false, n, x.data(), 1, y.data(), 1, comm.elements(), info);
    return info;
  };
  Footprint first, later, limited;
  std::thread([&] {
    first = footprint([&] { EXPECT_EQ(transform(kept), 0); });
    later = footprint([&] {
      for (int call = 0; call < 3; ++call) EXPECT_EQ(transform(again), 0);
    });
  }).join();
  std::thread([&] {
    ScopedMemoryLimit limit(16384);
    limited = footprint([&] { EXPECT_EQ(transform(without), 0); });
  }).join();
  // The first call of a thread also takes the room for the plans that it keeps, the object of this one, and
  // the copy of its table, which the limit refuses where it is longer.
  Index copied = fft::table_size<T>(n).value() * Index(sizeof(RealOf<T>)) <= 16384;
  EXPECT_EQ(first.heap_blocks, 4);
  EXPECT_EQ(later.heap_blocks, 0);
  EXPECT_EQ(limited.heap_blocks, 2 + copied);
  EXPECT_TRUE(identical(again, kept));
  EXPECT_TRUE(identical(without, kept));
  transform(in_parent);
  int status = in_child(
      [&] {
        Guarded<T> y(n);
        return transform(y) == 0 && identical(y, kept) ? 0 : 1;
      },
      std::chrono::seconds(60));
  EXPECT_EQ(status, 0);
}

// What the tables take where their recipes would stray.
TYPED_TEST(ComplexSequence, RootsOfAVeryLongLengthAreRoundedOnce) {
  using R = RealOf<TypeParam>;
  constexpr Index n = (1 << 24) + 3;
  for (Index q : {Index{1}, Index{12345}, n - 2}) {
    Index k = 0;
    long double worst = 0;
    fft::rounded_roots<R>(n, q, 0, n - 1, [&](Complex<R> z) {
      if (k % 4099 == 0) {
        Exact exact = root(-1, k * q % n, n);
        worst = std::max({worst, std::abs(z.re - exact.re), std::abs(z.im - exact.im)});
      }
      ++k;
    });
    EXPECT_EQ(k, n);
    EXPECT_LT(worst, 0.51 * unit_roundoff<R>) << q;
  }
}

/// How far the twiddles of a table stray from the exact roots, in units of roundoff: at every `sample`-th
/// twiddle of each row, and at its last.
template <Scalar T>
double table_error(Index n, const fft::Recipe& recipe, const RealOf<T>* table, Index sample) {
  long double worst = 0;
  for (const fft::Stage& stage : stages_of<T>(n, recipe))
    for (Index s = 1, groups = stage.last() && !stage.direct ? 1 : stage.m; s < stage.radix; ++s)
      for (Index k = 0; k < groups; k = k + 1 == groups ? groups : min(k + sample, groups - 1))
        worst = std::max(worst, magnitude(Exact(twiddle_in<T>(table, recipe.algorithm, stage, s, k)) -
                                          exact_twiddle(n, stage, s, k)));
  return double(worst / unit_roundoff<T>);
}

// The recipes form most twiddles by a recurrence, in the table's precision, and their angles by repeated
// sums.
TYPED_TEST(ComplexSequence, TablesStayCloseToTheExactRootsAtAnyLength) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index longest = is_single<T> ? 1 << 24 : 1 << 22;
  std::vector<fft::Recipe> recipes = {
      fft::default_recipe<T>(longest),        {Algorithm::general, {2, 4096, longest / 8192}},
      {Algorithm::mixed_radix, {4, 1 << 18}}, {Algorithm::general, {4, 10007}},
      {Algorithm::mixed_radix, {1009, 16}},   {Algorithm::mixed_radix, {47, 8192}},
      {Algorithm::general, {43, 8192}},       {Algorithm::general, {43, 512}},
      fft::default_recipe<T>(3 * 1024 * 17)};
  recipes.push_back({is_single<T> ? Algorithm::power_of_two : Algorithm::by_rows, {2, 8, longest / 16}});
  for (const fft::Recipe& recipe : recipes) {
    Index n = product_of(recipe.factors), sample = n >= longest ? 61 : 1;
    auto table =
        std::make_unique_for_overwrite<R[]>((recipe.algorithm == Algorithm::mixed_radix ? 8 : 2) * n + 8);
    fft::write_twiddles<T>(n, recipe, table.get());
    double error = table_error<T>(n, recipe, table.get(), sample);
    EXPECT_LT(error, table_bound) << Index(recipe.algorithm) << ": " << n;
  }
}

/// Whether a whole table, written over NaN, has the bits of its twiddles written over +0: each cell that
/// holds none is +0 whatever the memory held, and nothing beyond the table is written.
template <Scalar T>
bool clears_the_rest(Index n, const fft::Recipe& recipe) {
  using R = RealOf<T>;
  Index size = fft::table_size<T>(n).value(), guard = 8;
  std::vector<R> expected(size + guard, std::numeric_limits<R>::quiet_NaN()), table = expected;
  std::fill_n(expected.begin(), size, R(0));
  fft::write_twiddles<T>(n, recipe, expected.data());
  fft::write_table<T>(n, recipe, table.data());
  return std::memcmp(table.data(), expected.data(), table.size() * sizeof(R)) == 0;
}

// Every layout of a stage's part: direct stages, slots that neighbouring groups share or that repeat each
// twiddle, single stages of one group, and the tails of the tables.
TYPED_TEST(ComplexSequence, WholeTablesClearEveryCellThatHoldsNoTwiddle) {
  using T = TypeParam;
  Index wrong = 0;
  auto check = [&](Index n, const fft::Recipe& recipe) {
    bool cleared = clears_the_rest<T>(n, recipe);
    wrong += !cleared;
    EXPECT_TRUE(cleared) << Index(recipe.algorithm) << ": " << n;
  };
  for (Index n = 2; n <= 2500 && wrong < 5; ++n) {
    if (fft::is_short(n)) continue;
    check(n, fft::default_recipe<T>(n));
    for (Algorithm algorithm : algorithms<T>())
      if (algorithm != Algorithm::power_of_two || fft::is_power_of_two(n))
        check(n, {algorithm, fft::prime_factors(n)});
  }
  for (Index n : {3 * 1024 * 17, 65536, 65537, 2 * 32771})
    for (Algorithm algorithm : algorithms<T>())
      if (algorithm != Algorithm::power_of_two || fft::is_power_of_two(n))
        check(n, {algorithm, fft::default_recipe<T>(n).factors});
}

/// The transform of an impulse is a row of roots, each the product of a twiddle or root of every stage: as
/// good as the table's, where their errors add up.
template <Scalar T>
void check_impulse(Index n, const Factors& forced = {}) {
  Index shift = n / 3 | 1, info;
  fft::Recipe recipe =
      forced.empty() ? fft::default_recipe<T>(n) : fft::Recipe{Algorithm::mixed_radix, forced};
  double bound = table_bound * double(stages_of<T>(n, recipe).size());
  CommArray<T> comm =
      forced.empty() ? CommArray<T>(comm_size<T>(n)) : planned<T>(Algorithm::mixed_radix, forced);
  Guarded<T> x(n, T(0), sizeof(RealOf<T>));
  x[shift] = 1;
  f77::fft1dx(forced.empty() ? -2 : -1, 1, true, n, x.data(), 1, x.data(), 1, comm.elements(), info);
  Exact expected = 1, step = root(-1, shift, n);
  Index wrong = 0;
  for (Index k = 0; k < n; ++k, expected *= step) {
    if (k % 256 == 0) expected = root(-1, k * shift, n);
    wrong += !(magnitude(Exact(x[k]) - expected) < bound * unit_roundoff<T>);
  }
  EXPECT_EQ(wrong, 0) << n;
}

TYPED_TEST(ComplexSequence, LongImpulsesStayAccurate) {
  using T = TypeParam;
  ScopedThreads threads(3);
  for (Index n : {1 << 15, 1 << 16, 1 << 18, 59049, 78125, 90000}) check_impulse<T>(n);
  // Default lists that hold a composite factor for which their algorithm has no pass.
  check_impulse<T>(is_single<T> ? 17 << 17 : 7 * 17 << 15);
  // The last block of each composite factor has one column.
  check_impulse<T>(65 * 64 * 3, {5, 13, 64, 3});
  check_impulse<T>(9 * 512, {3, 3, 512});
}

// Many lines and arrays hold a transform for each axis, which the stack of a small thread could not spare.
TYPED_TEST(ComplexSequence, SmallTransformsForkNothingAndAllocateOnlyForTheirAxes) {
  using T = TypeParam;
  ScopedThreads threads(3);
  Guarded<T> x(1024, T(1));
  CommArray<T> comm(comm_size<T>(1024));
  Index info;
  // The scratch that a thread keeps for the codelets whose buffers outgrow the stack is its own, not a
  // call's.
  auto run_sequences = [&] {
    for (Index n : {8, 17, 1000, 1024}) f77::fft1d(2, n, x.data(), comm.elements(), info);
  };
  run_sequences();
  Footprint sequences = footprint(run_sequences);
  EXPECT_EQ(sequences.regions + sequences.heap_blocks, 0);
  Footprint arrays = footprint([&] {
    f77::fft1m(2, 10, 100, x.data(), comm.elements(), info);
    f77::fft2d(1, 16, 16, x.data(), comm.elements(), info);
    f77::fft3d(1, 10, 8, 12, x.data(), comm.elements(), info);
  });
  EXPECT_EQ(arrays.regions, 0);
  EXPECT_EQ(arrays.heap_blocks, 3);  // one for the transforms of the axes of each of the three calls
}

}  // namespace
}  // namespace vorn::test
