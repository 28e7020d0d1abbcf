// Default lists, the layout of COMM, the plans that MODE 1 accepts, and the timing routines.
#include <functional>
#include <memory>
#include <thread>

#include "calls.h"
#include "fft/real/kept_plan.h"

namespace vorn::test {
namespace {

using fft::real::default_factors;

VORN_TYPED_SUITE(RealPlans, Families);

template <class F>
void expect_defaults(std::initializer_list<Factors> lists) {
  for (const Factors& list : lists)
    EXPECT_EQ((default_factors<typename F::T, F::direction>(product_of(list))), list) << F::name("");
}

TEST(RealDefaults, EachFamilyHasItsOwnPowersOfTwo) {
  expect_defaults<Scfft>({{4, 8}, {8, 5, 5, 5}, {4, 4, 64, 16, 2}, {4, 4, 4, 2, 64, 64, 16}});
  expect_defaults<Csfft>({{4, 4, 2}, {2, 4, 5, 5, 5}, {4, 4, 2, 64, 16}, {4, 4, 4, 2, 4, 16, 16, 64}});
  expect_defaults<Dzfft>({{4, 4, 2}, {4, 512, 16}, {4, 4, 4, 4, 4, 2, 2, 64, 64, 64}});
  expect_defaults<Zdfft>({{2, 4, 4}, {2, 4, 64, 64}, {4, 2, 4, 4, 64, 16, 64}});
}

// The table of radices says what the rules of the passes said before it: butterflies below 7 and for the
// composite factors, forward also for 8 and 512, and every odd radix from 7 on summed directly.
TYPED_TEST(RealPlans, TheTableOfRadicesHoldsEachPass) {
  using T = TypeParam::T;
  constexpr Direction D = TypeParam::direction;
  for (Index radix = 2; radix <= 1024; ++radix) {
    bool composite = radix == 16 || radix == 64 || radix == 512, odd = radix % 2 == 1 && radix >= 7;
    bool pass = radix == 8 || radix == 512 ? TypeParam::forward : radix < 7 || odd || composite;
    Index stage = !composite                                                             ? radix
                  : radix == 512 || (radix == 64 && !is_single<T> && TypeParam::forward) ? 8
                                                                                         : 4;
    EXPECT_EQ(fft::real::is_composite(radix), composite) << radix;
    EXPECT_EQ(fft::real::is_direct(radix), odd) << radix;
    EXPECT_EQ(fft::real::has_pass<D>(radix), pass) << radix;
    EXPECT_EQ((fft::real::stage_radix<T, D>(radix)), stage) << radix;
  }
}

TYPED_TEST(RealPlans, DefaultListsRunFromSixesToLargePrimes) {
  expect_defaults<TypeParam>({{6, 6, 2, 5}, {6, 5, 3, 3}, {2, 7, 7}, {5, 5, 41}, {7, 11, 13}});
  for (Index n = 2; n < Index{1} << 60; n *= 2) {
    Factors list = default_factors<typename TypeParam::T, TypeParam::direction>(n);
    EXPECT_TRUE(fft::real::can_run<TypeParam::direction>(list, n)) << n;
  }
}

TYPED_TEST(RealPlans, CommHoldsTheRowsOfEachStageThenMarkersAndTheList) {
  using T = TypeParam::T;
  Factors factors{7, 16, 3, 11};
  Index n = product_of(factors), cell = 0, length = n;
  Guarded<T> comm = unwritten<T>(2 * n + 66);
  typename TypeParam::Plan(n, factors, comm.data());
  for (Index radix : {7, 4, 4, 3, 11}) {
    length /= radix;
    for (Index j = 1; j < radix; ++j)
      for (Index m = 0; m < length; ++m, ++cell) {
        Exact w = m == 0 && radix >= 7 ? root(-1, j, radix) : root(-1, j * m, radix * length);
        ASSERT_LT(magnitude(Exact(comm[cell], comm[n + cell]) - w), table_bound * unit_roundoff<T>) << cell;
      }
  }
  EXPECT_EQ(comm[n - 1], n);
  EXPECT_EQ(comm[2 * n - 1], n);
  EXPECT_EQ(listed_in(comm, n), factors);
}

// One sine and cosine, and a recurrence in the precision of the plan, give the roots of a last odd factor.
TYPED_TEST(RealPlans, TheRootsOfALastPrimeFollowFromTheFirst) {
  using T = TypeParam::T;
  Guarded<T> comm = unwritten<T>(2 * 7 + 66);
  typename TypeParam::Plan(7, {7}, comm.data());
  T angle = 0 - T(6.283185307179586) / T(7), s = std::sin(angle), c = std::cos(angle), t = s + s;
  T second = c * c - s * s, third = c - (t * t) * ((c * t) / t);
  std::vector<T> expected{c, second, third, s, c * t, t * (s / t + second)};
  EXPECT_EQ(std::vector<T>({comm[0], comm[1], comm[2], comm[7], comm[8], comm[9]}), expected);
}

// The recurrence serves rows of up to 8,192 cells in single precision and 16,384 in double, and the roots of
// a last prime of any size whose row is no longer.
TYPED_TEST(RealPlans, RowsFollowTheRecurrenceAsFarAsItKeepsClose) {
  using T = TypeParam::T;
  constexpr Index longest = is_single<T> ? 8192 : 16384;
  auto expect_row = [](const Factors& factors, Index first_cell, Index cells, T phi, T theta) {
    Index n = product_of(factors);
    Guarded<T> comm = unwritten<T>(2 * n + 66);
    typename TypeParam::Plan(n, factors, comm.data());
    std::vector<Complex<T>> row = chained_row(cells - 1, phi, theta);
    for (Index j = 0; j < cells; ++j)
      ASSERT_EQ(Complex<T>(comm[first_cell + j], comm[n + first_cell + j]), row[j]) << n << ": cell " << j;
  };
  Factors halves = {2};  // the first row has `longest` cells
  for (Index rest = longest; rest > 1; rest /= rest % 4 == 0 ? 4 : 2) halves.push(rest % 4 == 0 ? 4 : 2);
  expect_row(halves, 0, longest, 0, 0 - T(6.283185307179586) / T(2 * longest));
  for (Index p : {53, 1201}) {
    T unit = T(6.283185307179586) / T(4 * p) * T(4);
    expect_row({4, p}, 3 * p, p - 1, 0 - unit, 0 - unit);
  }
}

// No pass reads the cell after the root of a row of two, and the plan leaves it as it was.
TYPED_TEST(RealPlans, AnOddFactorBeforeATwoLeavesTheSecondCellOfEachRow) {
  using T = TypeParam::T;
  for (Index p : {7, 53}) {
    Index n = 2 * p;
    Guarded<T> x = random_array<T>(n), result = x, comm = packed_comm<T>(n);
    typename TypeParam::Plan(n, {p, 2}, comm.data());
    for (Index j = 1; j < p; ++j) {
      EXPECT_FALSE(std::isnan(comm[2 * j - 2]) || std::isnan(comm[n + 2 * j - 2])) << p << ": " << j;
      EXPECT_TRUE(std::isnan(comm[2 * j - 1]) && std::isnan(comm[n + 2 * j - 1])) << p << ": " << j;
    }
    // The roots of a large odd factor keep their recipe as far as the bound of the tables.
    EXPECT_EQ(TypeParam::fft(1, n, result.data(), comm.data()), 0);
    EXPECT_LT(packed_error<TypeParam>(x, result), p < 50 ? tolerance : table_bound) << p;
  }
}

TYPED_TEST(RealPlans, PlanningLeavesTheDataAndServesLaterCalls) {
  using T = TypeParam::T;
  for (Index n : {2, 60, 2048})
    for (Index mode : {0, 100}) {
      Guarded<T> x = random_array<T>(n), result = x, comm = packed_comm<T>(n);
      std::string text = printed([&] { EXPECT_EQ(TypeParam::fft(mode, n, result.data(), comm.data()), 0); });
      bool reports = mode == 100 && n > 1 && std::same_as<TypeParam, Zdfft>;
      EXPECT_EQ(!text.empty(), reports);
      EXPECT_EQ(text.starts_with("\n  Timing results for VORN ZDFFT  for N = "), reports);
      EXPECT_EQ(text.find("Best Plan found") != std::string::npos, reports);

      EXPECT_TRUE(identical(result, x));
      EXPECT_EQ(TypeParam::fft(1, n, result.data(), comm.data()), 0);
      EXPECT_LT(packed_error<TypeParam>(x, result), tolerance) << n;
    }
}

/// Whether MODE 1 takes the plan. If not, it must say so and write nothing.
template <class F, Real T>
bool takes(Guarded<T> comm, Index n) {
  Guarded<T> x = random_array<T>(n), result = x, before = comm;
  Index info = 0;
  Report report = reported([&] { info = F::fft(1, n, result.data(), comm.data()); });
  if (info == 0) {
    EXPECT_LT(packed_error<F>(x, result), tolerance);
  } else {
    EXPECT_EQ(info, -2);
    EXPECT_EQ(report, (Report{F::name(" "), 2}));
    EXPECT_TRUE(identical(result, x) && identical(comm, before));
  }
  return info == 0;
}

TYPED_TEST(RealPlans, APlanOfTheOtherDirectionIsTakenExactlyIfItWorks) {
  using T = TypeParam::T;
  auto takes_other = [](const Factors& factors) {
    Index n = product_of(factors);
    Guarded<T> comm = packed_comm<T>(n);
    typename TypeParam::Other::Plan(n, factors, comm.data());
    return takes<TypeParam>(comm, n);
  };
  EXPECT_TRUE(takes_other({2, 4}));
  EXPECT_TRUE(takes_other({6, 16, 7}));
  EXPECT_EQ(takes_other({64}), is_single<T>);
  EXPECT_EQ(takes_other({2, 64, 3}), is_single<T>);
  if (TypeParam::forward) return;
  EXPECT_FALSE(takes_other({8}));
  EXPECT_FALSE(takes_other({512, 2}));
}

// A length of 1 has no factors: its plan is the two words where its tables would end, which mode 1 checks.
TYPED_TEST(RealPlans, ALengthOfOneIsPlannedByItsTwoWords) {
  using T = TypeParam::T;
  auto expect_planned = [](const std::string& how, auto plan) {
    Guarded<T> x = random_array<T>(1), result = x, comm = packed_comm<T>(1), planned = comm;
    planned[0] = planned[1] = 1;
    EXPECT_EQ(plan(result.data(), comm.data()), 0) << how;
    EXPECT_TRUE(identical(result, x) && identical(comm, planned)) << how;
    EXPECT_TRUE(takes<TypeParam>(comm, 1)) << how;
  };
  for (Index mode : {0, 2, 100})
    expect_planned("mode " + std::to_string(mode),
                   [=](T* x, T* comm) { return TypeParam::fft(mode, 1, x, comm); });
  expect_planned("several", [](T* x, T* comm) { return TypeParam::fftm(1, 1, x, comm); });
  auto takes_words = [](T first, T second) {
    Guarded<T> comm = packed_comm<T>(1);
    comm[0] = first, comm[1] = second;
    return takes<TypeParam>(comm, 1);
  };
  EXPECT_TRUE(takes_words(1, 1));
  EXPECT_TRUE(takes_words(0.5, 1.49));
  for (auto [first, second] : std::initializer_list<std::pair<T, T>>{{0, 0}, {1, 0}, {1.5, 1}, {1, nan<T>}})
    EXPECT_FALSE(takes_words(first, second)) << first << ", " << second;
}

// A work area of n reals follows the room of the list, whose last three words hold the record of the plan: in
// single precision two reals later for one sequence.
TYPED_TEST(RealPlans, TheWorkAreaFollowsTheRoomOfTheList) {
  using T = TypeParam::T;
  constexpr Index n = 1000;
  ScopedThreads threads(1);
  for (bool several : {false, true}) {
    Guarded<T> x = random_array<T>(n), comm = unwritten<T>(3 * n + 80);
    EXPECT_EQ(
        several ? TypeParam::fftm(1, n, x.data(), comm.data()) : TypeParam::fft(2, n, x.data(), comm.data()),
        0);
    Index list_end = 2 * n + 1 + listed_in(comm, n).size(), record = 2 * n + 63,
          work = 2 * n + (is_single<T> && !several ? 68 : 66);
    for (Index i = list_end; i < Index(comm.size()); ++i)
      ASSERT_EQ(std::isnan(comm[i]), (i < record || i >= record + 3) && (i < work || i >= work + n))
          << i << (several ? " of several" : " of one");
  }
}

TYPED_TEST(RealPlans, ADamagedPlanIsRefused) {
  using T = TypeParam::T;
  constexpr Index n = 60, count = 2 * n;  // the list is 6, 2, 5
  auto takes_changed = [](std::initializer_list<std::pair<Index, T>> changes) {
    Guarded<T> comm = packed_comm<T>(n);
    TypeParam::fft(0, n, static_cast<T*>(nullptr), comm.data());
    for (auto [cell, value] : changes) comm[cell] = value;
    return takes<TypeParam>(comm, n);
  };
  EXPECT_TRUE(takes_changed({{n - 1, 59.6}, {count + 1, 6.4}}));
  for (Index cell : {n - 1, 2 * n - 1, count, count + 2})
    for (T value : {T(0), T(4), T(-2), T(1e30), nan<T>}) EXPECT_FALSE(takes_changed({{cell, value}})) << cell;
  EXPECT_FALSE(takes_changed({{count, 2}, {count + 2, 10}}));
}

// Every word of the tables counts, however long they are: one changed between the words that a sample of a
// long table would take, as a list that another call writes there, leaves no plan that mode 1 runs.
TYPED_TEST(RealPlans, AWordChangedAnywhereInALongTableIsSeen) {
  using T = TypeParam::T;
  constexpr Index n = 3 << 14;
  Guarded<T> comm = packed_comm<T>(n), x = random_array<T>(n), expected = x;
  TypeParam::fft(0, n, static_cast<T*>(nullptr), comm.data());
  TypeParam::fft(1, n, expected.data(), Guarded<T>(comm).data());
  for (Index cell : {Index(8192 + 1), Index(20001), n + 8192 + 5, n + 30001}) {
    Guarded<T> changed = comm, result = x;
    changed[cell] = changed[cell] / 2 + T(0.25);
    Index info = 0;
    Report report = reported([&] { info = TypeParam::fft(1, n, result.data(), changed.data()); });
    EXPECT_EQ(info, -2) << cell;
    EXPECT_EQ(report, (Report{TypeParam::name(" "), 2})) << cell;
    EXPECT_TRUE(identical(result, x)) << cell;
  }
}

// A thread keeps the plan that it read last, for the calls that repeat it with the same COMM. Each word that
// reading looks at is changed in turn, in that COMM, after a call that kept the plan, and then changed back.
TYPED_TEST(RealPlans, AKeptPlanServesOnlyWhileTheWordsItWasReadFromHold) {
  using T = TypeParam::T;
  for (const Factors& factors : {Factors{6, 2, 5}, Factors{4, 64}}) {
    Index n = product_of(factors), list = 2 * n;
    Guarded<T> comm = packed_comm<T>(n);
    typename TypeParam::Plan(n, factors, comm.data());
    auto mode_1 = [&](const std::string& change) {
      Guarded<T> x = random_array<T>(n), result = x;
      Index info = 0;
      Report report = reported([&] { info = TypeParam::fft(1, n, result.data(), comm.data()); });
      if (info == 0) {
        EXPECT_LT(packed_error<TypeParam>(x, result), tolerance) << change;
      } else {
        EXPECT_EQ(info, -2) << change;
        EXPECT_EQ(report, (Report{TypeParam::name(" "), 2})) << change;
        EXPECT_TRUE(identical(result, x)) << change;
      }
      return info == 0;
    };
    Index sine_of_64 = 2 * n - 64 + 8;  // cell 8·M of the table of the last factor, whose M is 1
    std::vector<std::pair<Index, T>> refused{{n - 1, T(n + 1)}, {2 * n - 1, 0}, {list, 0}, {list + 1, 2}};
    if (factors.back() == 64) refused.push_back({sine_of_64, comm[sine_of_64] == 0 ? T(0.5) : T(0)});
    for (auto [cell, value] : refused) {
      std::string change = "cell " + std::to_string(cell) + " of " + std::to_string(n);
      ASSERT_TRUE(mode_1("before the " + change));
      T kept = std::exchange(comm[cell], value);
      EXPECT_FALSE(mode_1(change));
      comm[cell] = kept;
    }
    comm[n - 1] = T(n) + T(0.25);  // which rounds to n all the same
    EXPECT_TRUE(mode_1("a word of other bits"));
    EXPECT_TRUE(mode_1("the same again"));
  }
}

/// A COMM of n planned in mode 0, with room for other plans, input and the bits of its fresh plan.
template <class F, Real T = typename F::T>
struct PlannedComm {
  /// COMM lies `misalignment` bytes past a line: one real by default.
  PlannedComm(Index length, Index reals = 0, Index misalignment = sizeof(T))
      : n(length),
        comm(std::max(3 * n + 68, reals), nan<T>, misalignment),
        x(random_array<T>(n)),
        expected(x) {
    Guarded<T> fresh = packed_comm<T>(n);
    F::fft(2, n, expected.data(), fresh.data());
    F::fft(0, n, static_cast<T*>(nullptr), comm.data());
  }
  bool right_or_refused() {
    Guarded<T> result = x;
    Index info = 0;
    Report report = reported([&] { info = F::fft(1, n, result.data(), comm.data()); });
    if (info == 0) return identical(result, expected);
    return info == -2 && report == Report{F::name(" "), 2} && identical(result, x);
  }
  bool right() {
    Guarded<T> result = x;
    return F::fft(1, n, result.data(), comm.data()) == 0 && identical(result, expected);
  }
  bool refused() {
    Guarded<T> result = x;
    Index info = 0;
    Report report = reported([&] { info = F::fft(1, n, result.data(), comm.data()); });
    return info == -2 && report == Report{F::name(" "), 2} && identical(result, x);
  }

  Index n;
  Guarded<T> comm, x, expected;
};

// A thread keeps the plans of as many COMMs of each family as it has ways, and runs each in turn with the
// bits of its own plan. A cosine changed in each, which a plan read anew would not pass, shows which are
// kept: all of them, until one COMM more of the family drops the least recently used.
TYPED_TEST(RealPlans, PlansUsedInTurnGiveTheBitsOfEachAlone) {
  using Forward = TypeParam;
  using Backward = TypeParam::Other;
  constexpr Index lengths[] = {64, 1000, 30, 64, 4096, 60, 100, 64};
  constexpr Index ways = fft::real::KeptPlans<typename Forward::T, Forward::direction>::ways;
  std::vector<PlannedComm<Forward>> forward;
  std::vector<PlannedComm<Backward>> backward;
  for (Index i = 0; i < ways; ++i)
    forward.emplace_back(lengths[i % 8]), backward.emplace_back(lengths[i % 8]);
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < forward.size(); ++i) {
      EXPECT_TRUE(forward[i].right()) << forward[i].n << " in round " << round;
      EXPECT_TRUE(backward[i].right()) << backward[i].n << " backward in round " << round;
      if (round == 1)
        forward[i].comm[forward[i].n / 2 + 3] += 1, backward[i].comm[backward[i].n / 2 + 3] += 1;
    }
  PlannedComm<Forward> one_more(128);
  EXPECT_TRUE(one_more.right());
  EXPECT_TRUE(forward[0].refused());
  EXPECT_TRUE(backward[0].right());
}

// A length of 1 has no plan to keep, and its calls drop none of those that the thread keeps: each kept plan,
// a cosine changed in it, still runs as it was read.
TYPED_TEST(RealPlans, CallsOfOneDropNoKeptPlan) {
  using F = TypeParam;
  constexpr Index lengths[] = {64, 1000, 30, 4096, 60, 100};
  constexpr Index ways = fft::real::KeptPlans<typename F::T, F::direction>::ways;
  std::vector<PlannedComm<F>> kept;
  kept.reserve(ways);
  for (Index i = 0; i < ways; ++i) kept.emplace_back(lengths[i % 6]);
  for (PlannedComm<F>& each : kept) ASSERT_TRUE(each.right()) << each.n;
  for (PlannedComm<F>& each : kept) each.comm[each.n / 2 + 3] += 1;
  PlannedComm<F> one(1);
  for (Index call = 0; call < ways; ++call) ASSERT_TRUE(one.right());
  for (PlannedComm<F>& each : kept) EXPECT_TRUE(each.right()) << each.n;
}

// A kept plan owns its tables: a cosine changed where no planning of this COMM writes alone, leaving its
// markers, list, record and first cells, changes nothing that the thread that keeps the plan runs, while a
// thread that reads COMM anew refuses it. Plans written into the same COMM while it is kept, by another
// thread or in the other precision, leave it right or refused: the arrays of 1 by 100, whose plan of 1 is the
// first two reals and whose complex plan lies inside the tables, and the length of 1 alone.
TYPED_TEST(RealPlans, AKeptPlanRunsItsOwnTables) {
  using F = TypeParam;
  using T = F::T;
  using Other = Family<std::conditional_t<is_single<T>, double, float>, Direction::forward>;
  using U = Other::T;
  // A plan too long to keep is read at every call.
  for (auto [n, kept] : {std::pair<Index, bool>{64, true}, {1000, true}, {1024, true}, {40000, false}}) {
    PlannedComm<F> planned(n);
    ASSERT_TRUE(planned.right()) << n;
    planned.comm[n / 2 + 3] = T(0.5);
    EXPECT_TRUE(kept ? planned.right() : planned.refused()) << n;
    std::thread([&] { EXPECT_TRUE(planned.refused()) << n << " on a new thread"; }).join();
  }
  // The other precision's plans need room for 4 + 10 · 100 + 172 reals of theirs.
  Index room = 1176 * Index(sizeof(U)) / Index(sizeof(T));
  auto writers = std::to_array<std::pair<const char*, std::function<void(T*, Index)>>>({
      {"1 by 100 in the other precision",
       [](T* comm, Index) {
         Other::fft2d(0, 1, 100, static_cast<U*>(nullptr), static_cast<Complex<U>*>(nullptr),
                      reinterpret_cast<U*>(comm));
       }},
      {"1 in the other precision",
       [](T* comm, Index) { Other::fft(0, 1, static_cast<U*>(nullptr), reinterpret_cast<U*>(comm)); }},
      {"a quarter of n on another thread",
       [](T* comm,
          Index n) { std::thread([&] { F::fft(0, n / 4, static_cast<T*>(nullptr), comm); }).join(); }},
  });
  for (auto& [what, write] : writers)
    for (Index n : {64, 100, 1000, 1024, 2000}) {
      PlannedComm<F> planned(n, room, 8);  // where the other precision's reals are aligned too
      ASSERT_TRUE(planned.right()) << n;
      write(planned.comm.data(), n);
      EXPECT_TRUE(planned.right_or_refused()) << n << " after " << what;
      std::thread([&] {
        EXPECT_TRUE(planned.right_or_refused()) << n << " after " << what << ", new thread";
      }).join();
    }
  // The writers of the other precision after each kept plan of n up to 2,000.
  for (int writer = 0; writer < 2; ++writer)
    for (Index n = 2; n <= 2000; ++n) {
      PlannedComm<F> planned(n, room, 8);  // where the other precision's reals are aligned too
      ASSERT_TRUE(planned.right()) << n;
      writers[writer].second(planned.comm.data(), n);
      ASSERT_TRUE(planned.right_or_refused()) << n << " after " << writers[writer].first;
    }
}

// A plan without its record, as the builds before records wrote it, is taken only if its tables are what its
// factors give, and is then kept like any other: a cosine changed after that leaves the kept plan right, and
// a thread that reads COMM anew refuses it, as it refuses the same change made before the first call.
TYPED_TEST(RealPlans, APlanWithoutItsRecordIsKeptOnceItsTablesAreFoundWhole) {
  using T = TypeParam::T;
  for (Index n : {64, 1000}) {
    auto unrecorded = [n] {
      auto planned = std::make_unique<PlannedComm<TypeParam>>(n);
      for (Index cell = 2 * n + 63; cell < 2 * n + 66; ++cell) planned->comm[cell] = 0;
      return planned;
    };
    auto kept = unrecorded();
    ASSERT_TRUE(kept->right()) << n;
    kept->comm[n / 2 + 3] = T(0.5);
    EXPECT_TRUE(kept->right()) << n;
    std::thread([&] { EXPECT_TRUE(kept->refused()) << n << " on a new thread"; }).join();
    auto damaged = unrecorded();
    damaged->comm[n / 2 + 3] = T(0.5);
    EXPECT_TRUE(damaged->refused()) << n;
  }
}

// A COMM planned for one length and then for another holds no plan of the first that mode 1 runs, unless the
// other left it whole: mode 1 either refuses it or gives the bits of a fresh plan, on the thread that kept
// the first plan and on a new one, whether the other length is shorter or longer, also where the first cells
// of their tables round alike.
TYPED_TEST(RealPlans, ACommPlannedAgainServesTheFirstLengthOnlyIfItsPlanIsWhole) {
  using T = TypeParam::T;
  // Whether the plan of n was refused after `other` was planned, or else gave the bits of its own plan.
  auto refused_after = [](Index n, Index other, bool on_new_thread) {
    Guarded<T> comm = packed_comm<T>(std::max(n, other)), fresh = packed_comm<T>(n), x = random_array<T>(n),
               expected = x;
    TypeParam::fft(2, n, expected.data(), fresh.data());
    Index refusals = 0;
    auto mode_1 = [&] {
      Guarded<T> result = x;
      Index info = 0;
      Report report = reported([&] { info = TypeParam::fft(1, n, result.data(), comm.data()); });
      bool refused = info == -2 && report == Report{TypeParam::name(" "), 2};
      refusals += refused;
      return refused || identical(result, expected);
    };
    TypeParam::fft(0, n, static_cast<T*>(nullptr), comm.data());
    if (!mode_1() || refusals > 0) return false;  // the plan of n is kept on this thread
    TypeParam::fft(0, other, static_cast<T*>(nullptr), comm.data());
    bool right = mode_1();
    if (on_new_thread) std::thread([&] { right &= mode_1(); }).join();
    return right && refusals == (on_new_thread ? 2 : 1);
  };
  for (auto [n, other] : {std::pair<Index, Index>{256, 128},
                          {1024, 256},
                          {1000, 100},
                          {4096, 64},
                          {64, 128},
                          {1 << 17, 1 << 15},
                          {1 << 17, 1 << 12},
                          {3 << 15, 10007}})
    EXPECT_TRUE(refused_after(n, other, true)) << n << " after " << other;
  // Others may leave the plan whole, as a length of 1 leaves the ones of a 6, and are run.
  auto right_after = [](Index n, Index other) {
    Guarded<T> comm = packed_comm<T>(std::max(n, other)), fresh = packed_comm<T>(n), x = random_array<T>(n),
               expected = x, result = x;
    TypeParam::fft(2, n, expected.data(), fresh.data());
    TypeParam::fft(0, n, static_cast<T*>(nullptr), comm.data());
    TypeParam::fft(1, n, Guarded<T>(x).data(), comm.data());
    TypeParam::fft(0, other, static_cast<T*>(nullptr), comm.data());
    Index info = 0;
    Report report = reported([&] { info = TypeParam::fft(1, n, result.data(), comm.data()); });
    return (info == -2 && report == Report{TypeParam::name(" "), 2}) ||
           (info == 0 && identical(result, expected));
  };
  for (Index n = 6; n <= 130; ++n)
    for (Index other = 1; other <= 2 * n; ++other)
      if (other != n) {
        ASSERT_TRUE(right_after(n, other)) << n << " after " << other;
      }
  // A length of 1 writes ones at the first two cells, which lie close to those of any long length.
  for (Index other : {1, 2, 3})
    for (Index n = 2; n <= 3000; ++n)
      if (other != n) {
        ASSERT_TRUE(right_after(n, other)) << n << " after " << other;
      }
}

// Its words hold it rounded, so that only mode 2 transforms. Its rows are too long for the recurrence.
TEST(RealDefaults, ALengthThatAFloatCannotHoldIsTransformedOnlyInMode2) {
  constexpr Index n = 17'578'125;  // 5^9·3·3
  static_assert(Index(float(n)) != n);
  auto comm = std::make_unique_for_overwrite<float[]>(3 * n + 68);
  auto x = std::make_unique<float[]>(n);
  EXPECT_EQ(Scfft::fft(0, n, x.get(), comm.get()), 0);
  long double worst = 0;
  for (Index i = 1, length = n; i <= Index(comm[2 * n]); ++i) {  // every 61st cell of each row
    Index radix = Index(comm[2 * n + i]), piece = n - length;
    length /= radix;
    for (Index j = 1; j < radix; ++j)
      for (Index m = 0, cell = piece + (j - 1) * length; m < length; m += 61, cell += 61)
        worst =
            std::max(worst, magnitude(Exact(comm[cell], comm[n + cell]) - root(-1, j * m, radix * length)));
  }
  EXPECT_LT(worst, table_bound * unit_roundoff<float>);
  Index info = 0;
  EXPECT_EQ(reported([&] { info = Scfft::fft(1, n, x.get(), comm.get()); }), (Report{"SCFFT ", 2}));
  EXPECT_EQ(info, -2);

  x[1] = 1;  // its transform is a row of roots
  EXPECT_EQ(Scfft::fft(2, n, x.get(), comm.get()), 0);
  for (Index k = 1; 2 * k < n; k += 9973) {
    Exact expected = root(-1, k, n) / std::sqrt(1.0L * n);
    ASSERT_LT(magnitude(Exact(x[k], x[n - k]) - expected), 64 * unit_roundoff<float> / std::sqrt(n)) << k;
  }
}

TYPED_TEST(RealPlans, TheTimerRefusesWhatCannotOrShouldNotRun) {
  auto time = [](const Factors& q) { return TypeParam::time(product_of(q), q); };
  for (const Factors& q : {Factors{7}, {2, 16, 16, 2}, {4, 64, 16}, {2, 5, 103}}) EXPECT_LT(time(q), 1);
  for (const Factors& q : {Factors{32}, {2, 128, 16}, {256}, {10}, {12, 3}, {1, 2}}) EXPECT_EQ(time(q), 1e9);
  for (const Factors& q : {Factors{8}, {4, 512}}) EXPECT_EQ(time(q) < 1, TypeParam::forward);
  EXPECT_EQ(time({2, 4, 16, 16}), 2e9);
  EXPECT_EQ(TypeParam::time(12, {4, 4}), 1e9);

  ScopedMemoryLimit none;
  EXPECT_EQ(time({4, 3}), 1e9);
  auto comm = packed_comm<typename TypeParam::T>(12);
  printed([&] { EXPECT_EQ(TypeParam::fft(100, 12, comm.data(), comm.data()), 0); });
  EXPECT_EQ(listed_in(comm, 12), (Factors{6, 2}));
}

TYPED_TEST(RealPlans, TheTimerReportsItsResult) {
  constexpr bool single = is_single<typename TypeParam::T>;
  auto report = [](Index verbosity, Index flag) {
    std::string text = printed([&] { TypeParam::time(12, {4, 3}, verbosity, flag); });
    // The digits of the time, and those of the error that are rounding, become '#'.
    if (std::size_t time = text.find("0."); time != std::string::npos) text.replace(time + 2, 7, 7, '#');
    if (std::size_t error = text.find("0.00000"); error != std::string::npos)
      text.replace(error + 7, 4, 4, '#');
    return text;
  };
  std::string title = (single ? " \n" : "\n") + ("  Timing results for VORN " + TypeParam::name(" ")) +
                      " for N =           12\n  " + std::string(51, '=') + "\n";
  std::string list = "       2      4      3\n";
  EXPECT_EQ(report(0, 1), "");
  EXPECT_EQ(report(5, 1), title);
  EXPECT_EQ(report(6, 0), title + "\n     Time     NQ     Q\n    0.#######" + list);
  EXPECT_EQ(report(6, 1), title + "\n    Time       Error              NQ     Q\n    0.#######  0.00000####" +
                              (single ? " " : "") + list);
}

}  // namespace
}  // namespace vorn::test
