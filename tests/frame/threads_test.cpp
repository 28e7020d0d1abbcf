#include "frame/threads.h"

#include <omp.h>
#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "frame/omp_environment.h"
#include "frame/workspace.h"
#include "support/child.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

TEST(Threads, PartitionGivesTheFirstSharesOneMore) {
  EXPECT_EQ(thread_partition(4, 1, {0, 10}), (Range{3, 6}));
  EXPECT_EQ(thread_partition(4, 3, {5, 15}), (Range{13, 15}));
  EXPECT_TRUE(thread_partition(4, 2, {0, 2}).empty());
  EXPECT_EQ(Team(1, 2, nullptr).share({1, 11}, 4), (Range{9, 11}));
}

TEST(Threads, CountsAreOneInsideARegion) {
  ScopedThreads threads(4);
  EXPECT_EQ(ompaaz(), 4);
  EXPECT_EQ(threads_for_work(250, 100), 3);
  EXPECT_EQ(threads_for_work(0, 100), 0);
  parallel(2, [](Team) {
    EXPECT_EQ(ompaaz(), 1);
    EXPECT_EQ(threads_for_work(250, 100), 1);
  });
}

// With dynamic teams the runtime gives no more threads than there are processors, however many are asked for.
TEST(Threads, CountTheTeamThatARegionGetsWhenTheRuntimeMayAdjustIt) {
  const int processors = omp_get_num_procs();
  ScopedThreads threads(16 * processors);
  EXPECT_EQ(ompaaz(), 16 * processors);
  omp_set_dynamic(1);
  Index opened = regions_opened, counted = ompaaz();
  omp_set_dynamic(0);
  EXPECT_GE(counted, 1);
  EXPECT_LE(counted, processors);
  EXPECT_EQ(regions_opened, opened + 1);
}

// Each thread of an outer team asks in turn, so the teams it counts and opens see the same threads busy.
// Under a thread limit, set for a second run of this test, the outer team holds some of the threads a nested
// one may have.
TEST(Threads, CountTheTeamThatANestedRegionGets) {
  ScopedThreads threads(8);
  const int levels = omp_get_max_active_levels();
  omp_set_max_active_levels(2);
#pragma omp parallel num_threads(4)
#pragma omp critical
  {
    Index counted = ompaaz(), opened = 0;
#pragma omp parallel
    if (omp_get_thread_num() == 0) opened = omp_get_num_threads();
    EXPECT_EQ(counted, opened);
  }
  omp_set_max_active_levels(levels);
}

TEST(Threads, BarriersHoldForAnyPartOfTheRuntimesTeam) {
  ScopedThreads threads(5);
  for (Index wanted : {1, 2, 5, 9}) {
    std::atomic<Index> arrivals = 0;
    parallel(wanted, [&](Team team) {
      EXPECT_EQ(team.size(), min(wanted, 5));
      for (Index step = 1; step <= 20; ++step) {
        ++arrivals;
        team.barrier();
        EXPECT_EQ(arrivals, step * team.size());
        team.barrier();
      }
    });
  }
}

TEST(Threads, ABarrierDoesNotBindToTheCallersTeam) {
#pragma omp parallel num_threads(3)
  if (omp_get_thread_num() == 1) parallel(4, [](Team team) { team.barrier(); });
}

/// Whether every member of teams of `wanted` has its own rank, the team has `size` members, and barriers
/// hold.
bool teams_are_whole(Index wanted, Index size) {
  std::atomic<Index> arrivals = 0, ranks = 0;
  std::atomic<bool> whole = true;
  parallel(wanted, [&](Team team) {
    ranks |= Index{1} << team.rank();
    if (team.size() != size) whole = false;
    for (Index step = 1; step <= 20; ++step) {
      ++arrivals;
      team.barrier();
      if (arrivals != step * team.size()) whole = false;
      team.barrier();
    }
  });
  return whole && ranks == (Index{1} << size) - 1;
}

/// The threads on which the shares of a team of `wanted` ran.
std::size_t threads_of_team(Index wanted) {
  std::mutex lock;
  std::set<std::thread::id> seen;
  parallel(wanted, [&](Team) {
    std::lock_guard hold(lock);
    seen.insert(std::this_thread::get_id());
  });
  return seen.size();
}

// Where the cores are taken, a team runs its shares on fewer threads, down to the caller alone; it keeps its
// size and ranks, its barriers hold, and calls inside a share count as they do on a team's own thread.
// Program threads calling at once share the cores, and give them back. A team on as many cores as it has
// shares comes first, so that the runtime keeps its threads for this thread: this thread's teams on fewer
// cores run on some of those, and those of the program's threads on the library's own.
TEST(Threads, TeamsRunTheirSharesOnTheThreadsThatTheCoresLeave) {
  ScopedThreads threads(9);
  {
    ScopedCores all(9);
    EXPECT_TRUE(teams_are_whole(9, 9));
  }
  for (Index cores : {1, 2, 4}) {
    SCOPED_TRACE(cores);
    ScopedCores scoped(cores);
    for (Index wanted : {2, 5, 9}) {
      EXPECT_TRUE(teams_are_whole(wanted, wanted)) << wanted;
      EXPECT_LE(threads_of_team(wanted), static_cast<std::size_t>(cores)) << wanted;
    }
    std::atomic<bool> inner_alone = true;
    parallel(5, [&](Team) {
      if (ompaaz() != 1 || threads_for_work(1000, 1) != 1) inner_alone = false;
    });
    EXPECT_TRUE(inner_alone);
    std::atomic<int> whole = 0;
    std::vector<std::thread> callers;
    callers.reserve(4);
    for (int i = 0; i < 4; ++i)
      callers.emplace_back([&] {
        // A thread that the program starts has the count of the processors unless it sets its own.
        ScopedThreads nine(9);
        bool all = true;
        for (int call = 0; call < 20; ++call) all = all && teams_are_whole(9, 9);
        whole += all;
      });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(whole, 4);
  }
  // The callers gave their cores back.
  ScopedCores four(4);
  EXPECT_EQ(threads_of_team(4), 4u);
}

// With nesting on, a member of a program's region takes no more than an even part of the cores for its
// teams, even while the other members make no call: any of them may call at once.
TEST(Threads, MembersOfARegionTakeAnEvenPartOfTheCores) {
  ScopedThreads threads(6);
  ScopedCores scoped(8);
  const int levels = omp_get_max_active_levels();
  omp_set_max_active_levels(2);
  bool whole = false;
  std::size_t used = 0;
#pragma omp parallel num_threads(4)
  if (omp_get_thread_num() == 0) {
    whole = teams_are_whole(6, 6);
    used = threads_of_team(6);
  }
  omp_set_max_active_levels(levels);
  EXPECT_TRUE(whole);
  EXPECT_LE(used, 2u);
  EXPECT_EQ(threads_of_team(6), 6u);
}

// The runtime's threads stay behind in the parent, so the child has teams of its own, as large as the
// parent's.
TEST(Threads, TeamsInTheChildOfAForkAreThoseOfTheParent) {
  ScopedThreads threads(5);
  parallel(5, [](Team) {});
  int failed = in_child(
      [] {
        for (Index wanted : {2, 5, 9})
          if (!teams_are_whole(wanted, min(wanted, 5))) return 1;
        std::atomic<bool> nested_alone = true;
        parallel(3, [&](Team) {
          if (ompaaz() != 1 || threads_for_work(1000, 1) != 1) nested_alone = false;
          parallel(3, [&](Team inner) { nested_alone = nested_alone && inner.size() == 1; });
        });
        if (!nested_alone) return 2;
        omp_set_max_active_levels(2);
        std::atomic<bool> nested_whole = true;
        parallel(2, [&](Team) { nested_whole = nested_whole && teams_are_whole(3, 3); });
        if (!nested_whole) return 3;
        omp_set_dynamic(1);
        Index opened = regions_opened, counted = ompaaz();
        if (counted < 1 || counted > 5 || regions_opened != opened) return 4;
        return 0;
      },
      std::chrono::seconds(60));
  EXPECT_EQ(failed, 0);
}

/// Appends what `ompaaz` counts and the size of the team that `parallel` forms, then, for each member in
/// the order of their ranks, the same for the teams it opens `depth - 1` levels deeper. The members open
/// theirs one after another, so under a thread limit each sees the same threads held by the others.
void open_teams(Index depth, std::vector<Index>& shape) {
  shape.push_back(ompaaz());
  std::atomic<Index> turn = 0;
  parallel(Index{1} << 20, [&](Team team) {
    if (team.leads()) shape.push_back(team.size());
    while (turn != team.rank()) std::this_thread::yield();
    if (depth > 1) open_teams(depth - 1, shape);
    ++turn;
  });
}

std::vector<Index> team_shape() {
  std::vector<Index> shape;
  open_teams(3, shape);
  return shape;
}

// Run also under nested thread lists, a thread limit and dynamic teams, which the child must follow as the
// runtime does in the parent.
TEST(Threads, AChildsTeamsHaveTheShapeOfTheParents) {
  std::vector<Index> shape = team_shape();
  if (team_shape() != shape) GTEST_SKIP() << "the runtime formed teams of other sizes on a second try";
  int child = in_child([&] { return team_shape() == shape ? 0 : 1; }, std::chrono::seconds(60));
  EXPECT_EQ(child, 0);
}

/// What `ompaaz` counts and the size of the team that `parallel` forms.
std::vector<Index> counted_and_formed() {
  std::vector<Index> shape{ompaaz()};
  parallel(Index{1} << 20, [&](Team team) {
    if (team.leads()) shape.push_back(team.size());
  });
  return shape;
}

// A child forked by a member of the runtime's region. Under a thread limit the teams around it hold threads,
// in the child as in the parent.
TEST(Threads, AChildsTeamsInARegionAreThoseOfTheParent) {
  std::vector<Index> parent;
  int child = -1;
#pragma omp parallel
  if (omp_get_thread_num() == 0) {
    parent = counted_and_formed();
    child = in_child([&] { return counted_and_formed() == parent ? 0 : 1; }, std::chrono::seconds(60));
  }
  EXPECT_EQ(child, 0);
}

/// The sizes of the inner teams of a team of two, whose members open theirs in turn, member `first` first:
/// the other waits until that team has formed, and that team holds its threads until the other has formed
/// too.
std::vector<Index> inner_teams(Index first) {
  std::vector<Index> sizes(3);
  std::atomic<Index> formed = 0;
  parallel(2, [&](Team team) {
    if (team.leads()) sizes[2] = team.size();
    while (team.rank() != first && formed == 0) std::this_thread::yield();
    parallel(Index{1} << 20, [&](Team inner) {
      if (!inner.leads()) return;
      sizes[team.rank()] = inner.size();
      ++formed;
      while (team.rank() == first && formed < 2) std::this_thread::yield();
    });
  });
  return sizes;
}

// Under a thread limit the inner teams of the library's own team get the threads that are left in shares
// that do not depend on which member asks first, so that a call divides its work the same way in every run,
// and in the child of a fork as in the parent. Run under OMP_NUM_THREADS=2,2 and OMP_THREAD_LIMIT=3.
TEST(Threads, InnerTeamsUnderAThreadLimitGetThreadsWhicheverAsksFirst) {
  if (omp_get_thread_limit() != 3 || omp_get_max_active_levels() < 2)
    GTEST_SKIP() << "run under a limit of 3";
  // The members wait for each other, so they need threads of their own however few cores there are.
  ScopedCores two(2);
  const std::vector<Index> sizes = inner_teams(0);
  EXPECT_EQ(sizes[2], 2);
  EXPECT_LE(sizes[0] + sizes[1], 3);
  EXPECT_EQ(inner_teams(1), sizes);
  int child = in_child([&] { return inner_teams(1) == sizes && inner_teams(0) == sizes ? 0 : 1; },
                       std::chrono::seconds(60));
  EXPECT_EQ(child, 0);
}

std::ptrdiff_t threads_of_process() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return std::distance(begin(tasks), end(tasks));
}

/// The threads of the process while a new thread's team runs.
std::ptrdiff_t threads_while_a_new_thread_calls() {
  std::ptrdiff_t during = 0;
  std::thread([&] {
    omp_set_num_threads(4);
    parallel(4, [&](Team team) {
      if (team.leads()) during = threads_of_process();
      team.barrier();
    });
  }).join();
  return during;
}

// The runtime would start a team for every thread that the program makes, and end it with the thread. The
// library's own threads serve the next new thread without starting any.
TEST(Threads, ANewCallingThreadStartsNoThreads) {
  threads_while_a_new_thread_calls();
  const std::ptrdiff_t before = threads_of_process();
  EXPECT_EQ(threads_while_a_new_thread_calls(), before + 1);
}

struct MembersSeen {
  std::size_t stack_bytes = 0;
  Index processors = 0;  ///< on which one or another member may run
};

MembersSeen members_seen() {
  std::mutex lock;
  MembersSeen seen;
  cpu_set_t all;
  CPU_ZERO(&all);
  parallel(4, [&](Team team) {
    pthread_attr_t attributes;
    std::size_t stack = 0;
    cpu_set_t mine;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    if (pthread_getaffinity_np(pthread_self(), sizeof mine, &mine) != 0) return;
    std::lock_guard hold(lock);
    if (team.rank() == 1) seen.stack_bytes = stack;
    CPU_OR(&all, &all, &mine);
  });
  seen.processors = CPU_COUNT(&all);
  return seen;
}

// Run also under OMP_STACKSIZE and GOMP_STACKSIZE, and under OMP_PROC_BIND, which binds the calling thread to
// one processor.
TEST(Threads, AChildsMembersHaveTheStackAndTheProcessorsOfTheRuntimesThreads) {
  ScopedThreads threads(4);
  MembersSeen parent = members_seen();
  ASSERT_GT(parent.stack_bytes, 0u);
  int child = in_child(
      [&] {
        MembersSeen seen = members_seen();
        return (seen.stack_bytes == parent.stack_bytes ? 0 : 1) |
               (seen.processors >= parent.processors ? 0 : 2);
      },
      std::chrono::seconds(60));
  EXPECT_EQ(child, 0);
}

TEST(Threads, TheWaitPolicyIsReadAsTheRuntimeReadsIt) {
  struct Case {
    const char* value;
    bool passive;
  };
  for (auto [value, passive] :
       {Case{"passive", true}, Case{" \tPASSIVE \n", true}, Case{"Passive", true}, Case{"passiveX", false},
        Case{"passive x", false}, Case{"pass", false}, Case{"active", false}, Case{"", false}}) {
    EXPECT_EQ(passive_wait_policy(value), passive) << '"' << value << '"';
  }
}

TEST(Workspace, IsAlignedAndComesFromTheHeapOnlyWhenLarge) {
  for (Index count : {0, 256, 257, 100'000}) {
    Footprint taken = footprint([&] {
      Workspace<double> work(count);
      ASSERT_TRUE(work);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(work.data()) % cache_line_bytes, 0u);
      std::fill_n(work.data(), count, 1.0);
    });
    EXPECT_EQ(taken.heap_blocks, count > 256 ? 1 : 0);
  }
}

TEST(Workspace, FailsOnSizesThatCannotBeHad) {
  EXPECT_FALSE(Workspace<double>(-1));
  EXPECT_FALSE(Workspace<double>(Index{1} << 61));
  ScopedMemoryLimit limit(80);
  EXPECT_TRUE(Workspace<double>(10));
  EXPECT_FALSE(Workspace<double>(11));
}

}  // namespace
}  // namespace vorn::test
