#include "fft/plan_search.h"

#include <gtest/gtest.h>

#include "f77/complex_fft.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

using Lists = std::vector<std::vector<Index>>;

Lists candidates(Index n, fft::Family family, Index largest) {
  Lists seen;
  fft::search_plan(
      n, {family, largest},
      [&](Index, Index&, Index, Index nq, const Index* q, Index&, double&) { seen.emplace_back(q, q + nq); });
  return seen;
}

TEST(PlanSearch, CandidatesComeInOrder) {
  using enum fft::Family;
  EXPECT_EQ(candidates(1, complex, 512), (Lists{{1}}));
  EXPECT_EQ(candidates(12, complex, 512), (Lists{{4, 3}, {2, 3, 2}, {3, 4}}));
  EXPECT_EQ(candidates(12, real, 512), (Lists{{2, 2, 3}, {4, 3}, {2, 3, 2}, {3, 2, 2}, {3, 4}}));
  EXPECT_EQ(candidates(16, complex, 512), (Lists{{2, 8}, {4, 4}, {8, 2}, {16}}));
  EXPECT_EQ(candidates(32, complex, 512), (Lists{{4, 8}, {8, 4}, {32}}));
  EXPECT_EQ(candidates(64, complex, 8), (Lists{{4, 4, 4}, {8, 8}}));
  EXPECT_EQ(candidates(45, complex, 512), (Lists{{3, 3, 5}, {3, 5, 3}, {5, 3, 3}}));

  Lists two_runs = candidates(48, real, 4);  // the first run turns fastest
  std::erase_if(two_runs, [](auto& q) {
    return q != Lists::value_type{4, 3, 2, 2} && q != Lists::value_type{2, 2, 3, 4};
  });
  EXPECT_EQ(two_runs, (Lists{{4, 3, 2, 2}, {2, 2, 3, 4}}));
}

// A long run of twos costs what the few candidates that it gives cost, not what its many splittings would:
// 2^40 has 4·10^10 splittings into 2, 4 and 8, of which those without a 2 are the compositions of 40 into 2
// and 3.
TEST(PlanSearch, WalksOnlyTheCandidatesThatItTimes) {
  constexpr Index exponent = 40;
  Lists seen = candidates(Index{1} << exponent, fft::Family::complex, 8);
  std::vector<Index> compositions(exponent + 1);
  compositions[0] = 1;
  for (Index k = 1; k <= exponent; ++k)
    compositions[k] = (k >= 2 ? compositions[k - 2] : 0) + (k >= 3 ? compositions[k - 3] : 0);
  EXPECT_EQ(Index(seen.size()), compositions[exponent]);
  EXPECT_TRUE(std::ranges::is_sorted(seen));
  EXPECT_EQ(seen.front(), Lists::value_type(20, 4));
  Lists::value_type last(12, 8);
  last.insert(last.end(), {4, 4});
  EXPECT_EQ(seen.back(), last);
  EXPECT_TRUE(std::ranges::all_of(seen, [](auto& q) { return std::ranges::count(q, 2) == 0; }));

  // Real transforms take up to two factors 2 in all, which the runs on either side of a 3 share.
  constexpr Index n = 3 << 20;
  Lists real = candidates(n, fft::Family::real, 16);
  EXPECT_FALSE(real.empty());
  for (const auto& q : real) {
    Index product = 1;
    for (Index factor : q) product *= factor;
    EXPECT_EQ(product, n);
    EXPECT_LE(std::ranges::count(q, 2), 2);
  }
}

/// For N = 16, the second and third candidates tie as the fastest, and the first fails its check.
void scripted_timer(const Index*, Index* flag, const Index*, const Index*, const Index* q, Index* algorithm,
                    double* time) {
  EXPECT_EQ(*flag, 1);
  EXPECT_EQ(*time, q[0] == 2 ? -10 : q[0] == 4 ? 3 : 0.5);
  *time = q[0] == 2 ? 3 : q[0] == 16 ? 1 : 0.5;
  *algorithm = q[0] + 1;
  *flag = q[0] == 2 ? -1 : 0;
}

TEST(PlanSearch, KeepsTheFirstOfTheFastestAndReportsIt) {
  for (auto [verbosity, report] : {std::pair<Index, std::string>{0, ""},
                                   {1,
                                    "\n\n  Best Plan found for N =           16 is:\n"
                                    "   IALG =  5 NQ =      2 Q:       4      4\n\n"
                                    "  Time taken for this plan =   0.5000000000000000(secs)\n"},
                                   {-999,
                                    "      DATA (P2(I,   16),I=1,20)/ 2,   4,   4,\n"
                                    "     * 17*0/\n"
                                    "      DATA (IALG2(   16)/5/\n"}}) {
    Index flag = 1, nq = 0, q[4] = {}, algorithm = 0;
    auto search = [&] { f77::fftplantime(verbosity, flag, 16, 4, 512, scripted_timer, nq, q, algorithm); };
    EXPECT_EQ(printed(search), report);
    EXPECT_EQ(std::vector(q, q + nq), (std::vector<Index>{4, 4}));
    EXPECT_EQ(algorithm, 5);
    EXPECT_EQ(flag, -1);
  }
}

TEST(PlanSearch, LeavesTheListAloneWhenAllAreRefused) {
  Index flag = 0, nq = 7, q[] = {9}, algorithm = 0;
  auto refuse = [](const Index*, Index*, const Index*, const Index*, const Index*, Index*, double* time) {
    *time = 1e9;
  };
  f77::fftplantime(0, flag, 12, 4, 512, refuse, nq, q, algorithm);
  EXPECT_EQ(nq, 7);
  EXPECT_EQ(q[0], 9);
}

/// A clock that moves only as far as the calls of a test say that they take, whatever the machine's load.
double now = 0;
double driven_clock() { return now; }

// A short call warms first and then runs in batches; a long one counts from its first call. The first run
// stops at twice the best that it must beat, so a long candidate that cannot win costs one call, and a later
// run at the best. A run that the clock gives no time does not count. The times are powers of two, so that
// the clock's sums are exact.
TEST(PlanSearch, TimesACandidateByItsCallsAndStopsOneThatCannotWin) {
  constexpr double brief = 0x1p-30, lengthy = 0x1p-12;  // below and above `long_call`
  static_assert(brief < fft::long_call && lengthy > fft::long_call);
  struct Case {
    double wait, best;
    Index calls;
    double time;
  };
  for (auto [wait, best, calls, time] : {Case{lengthy, 1.0, 3, lengthy},
                                         {lengthy, 1.0e-5, 1, lengthy},
                                         {lengthy, -10, 3, lengthy},
                                         {0.25, 0.2, 2, 0.25},
                                         {brief, 1.0, 1 + 3 * 64, brief},
                                         {brief, 1.0e-300, 1 + 64, brief},
                                         {0, 1.0, 1 + 3 * 64, fft::refused}}) {
    Index made = 0;
    auto run = [&](Index count) {
      made += count;
      now += wait * double(count);
      return true;
    };
    EXPECT_EQ(fft::time_calls(best, 64, run, 0, driven_clock), time) << wait << " " << best;
    EXPECT_EQ(made, calls) << wait << " " << best;
  }
  EXPECT_EQ(fft::time_calls(
                1.0, 64, [](Index) { return false; }, 0, driven_clock),
            fft::refused);
}

/// Plans whose calls take the time that they are made with, on a core that may become slower, or slow the
/// next runs of one place alone.
struct BusyTrial {
  double call[2] = {};
  double slowdown = 1;
  Index slowed_runs[2] = {};

  explicit operator bool() const { return true; }
  Index batch() const { return 8; }
  bool make(Index place, double time) {
    call[place] = time;
    return true;
  }
  bool run(Index place, Index calls) {
    double slowed = slowed_runs[place] > 0 ? 2 : 1;
    slowed_runs[place] = std::max<Index>(slowed_runs[place] - 1, 0);
    now += slowed * slowdown * call[place] * double(calls);
    return true;
  }
};

// A core that became twice as slow between two candidates would make the faster one lose, timed alone. A
// disturbance that slows the best alone, for one whole turn about, makes no winner of a candidate as fast.
TEST(PlanSearch, TimesACandidateAgainstTheBestAsTheCoreChanges) {
  constexpr double slower = 0x1p-18, faster = 0x1.8p-19;
  BusyTrial trial;
  fft::TurnAbout<BusyTrial, double> turns(trial, driven_clock);
  EXPECT_EQ(turns.time(slower), slower);
  trial.slowdown = 2;
  EXPECT_EQ(turns.time(faster), faster);
  EXPECT_DOUBLE_EQ(turns.time(slower), slower);

  BusyTrial disturbed;
  fft::TurnAbout<BusyTrial, double> again(disturbed, driven_clock);
  EXPECT_EQ(again.time(slower), slower);
  disturbed.slowed_runs[0] = 2 * fft::rounds_against_best;  // each round warms the best and runs it
  EXPECT_EQ(again.time(slower), slower);
  EXPECT_EQ(again.time(faster), faster);
}

}  // namespace
}  // namespace vorn::test
