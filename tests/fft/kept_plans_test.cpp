#include "fft/kept_plans.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vorn::test {
namespace {

/// A plan whose COMM holds its value in word 0, the word it checks; a negative value is no plan. It counts
/// the reads, and the plans alive, so that a test sees which calls read COMM and which kept plans were let
/// go.
struct Counted {
  static inline thread_local int reads = 0;
  static inline std::atomic<int> alive = 0;

  double value = 0, seen = 0;
  bool holds = false;

  Counted() = default;
  Counted(const Counted&) = delete;
  ~Counted() { drop(); }

  bool read(double* comm, const fft::KeptKey& key) {
    ++reads;
    if (comm[0] < 0) return false;
    value = comm[0] + double(key.lengths[0]);  // a copy: the plan no longer looks at COMM
    seen = comm[0];
    holds = true;
    ++alive;
    return true;
  }
  bool unchanged(const double* comm) const { return comm[0] == seen; }
  void drop() {
    if (holds) --alive;
    holds = false;
  }
};

using Cache = fft::KeptPlans<Counted, 8>;

fft::KeptKey key_of(const double* comm, Index n, Index form = 0) {
  return {reinterpret_cast<std::uintptr_t>(comm), form, {n, 1, 1}};
}

TEST(KeptPlans, ReadsACommOnceWhileItsWordsStand) {
  Cache cache;
  std::vector<double> comm(4, 5);
  Counted::reads = 0;
  for (int call = 0; call < 3; ++call) {
    Counted* kept = cache.find(key_of(comm.data(), 10), comm.data());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->value, 15);
  }
  EXPECT_EQ(Counted::reads, 1);

  // Another length or form at the same place is another plan; both stay kept.
  EXPECT_EQ(cache.find(key_of(comm.data(), 20), comm.data())->value, 25);
  EXPECT_NE(cache.find(key_of(comm.data(), 10, 1), comm.data()), nullptr);
  EXPECT_EQ(cache.find(key_of(comm.data(), 10), comm.data())->value, 15);
  EXPECT_EQ(Counted::reads, 3);

  // Planned again: read anew, and what it read before is not served.
  comm[0] = 7;
  EXPECT_EQ(cache.find(key_of(comm.data(), 10), comm.data())->value, 17);
  EXPECT_EQ(Counted::reads, 4);

  // A COMM that holds no plan keeps nothing, and is asked again at every call.
  comm[0] = -1;
  EXPECT_EQ(cache.find(key_of(comm.data(), 10), comm.data()), nullptr);
  EXPECT_EQ(cache.find(key_of(comm.data(), 10), comm.data()), nullptr);
  EXPECT_EQ(Counted::reads, 6);
  comm[0] = 7;
  EXPECT_EQ(cache.find(key_of(comm.data(), 10), comm.data())->value, 17);
  EXPECT_EQ(cache.find(key_of(nullptr, 10), comm.data()), nullptr);
}

// Two COMMs in turn, as a forward and a backward one: each is served from the plan before the last, which
// still serves only while its words stand.
TEST(KeptPlans, TwoCommsInTurnAreReadOnceWhileTheirWordsStand) {
  Cache cache;
  std::vector<double> forward(2, 1), backward(2, 2);
  auto use = [&](std::vector<double>& comm) { return cache.find(key_of(comm.data(), 8), comm.data()); };
  Counted::reads = 0;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(use(forward)->value, 9);
    EXPECT_EQ(use(backward)->value, 10);
  }
  EXPECT_EQ(Counted::reads, 2);
  forward[0] = 3;
  EXPECT_EQ(use(forward)->value, 11);
  EXPECT_EQ(use(backward)->value, 10);
  EXPECT_EQ(use(forward)->value, 11);
  EXPECT_EQ(Counted::reads, 3);
}

TEST(KeptPlans, DropsTheLeastRecentlyUsed) {
  std::vector<std::vector<double>> comms(Cache::ways + 1, std::vector<double>(2, 1));
  int before = Counted::alive;
  {
    Cache cache;
    auto use = [&](Index i) { return cache.find(key_of(comms[i].data(), 4), comms[i].data()); };
    for (Index i = 0; i < Cache::ways; ++i) use(i);
    Counted::reads = 0;
    // In turn, as many as it holds are served without a read, in any order.
    for (int round = 0; round < 3; ++round)
      for (Index i = Cache::ways - 1; i >= 0; --i) use(i);
    EXPECT_EQ(Counted::reads, 0);
    EXPECT_EQ(Counted::alive - before, Cache::ways);

    // One more takes the place of the one used longest ago, here the last, and only that.
    use(Cache::ways);
    EXPECT_EQ(Counted::reads, 1);
    for (Index i = 0; i < Cache::ways - 1; ++i) use(i);
    EXPECT_EQ(Counted::reads, 1);
    use(Cache::ways - 1);
    EXPECT_EQ(Counted::reads, 2);
    EXPECT_EQ(Counted::alive - before, Cache::ways);
  }
  EXPECT_EQ(Counted::alive, before);
}

TEST(KeptPlans, EachThreadKeepsItsOwnUntilItEnds) {
  std::vector<double> comm(2, 3);
  int before = Counted::alive;
  Cache* mine = fft::kept_by_thread<Cache>();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(fft::kept_by_thread<Cache>(), mine);
  mine->find(key_of(comm.data(), 1), comm.data());
  std::thread([&] {
    Cache* its = fft::kept_by_thread<Cache>();
    ASSERT_NE(its, nullptr);
    EXPECT_NE(its, mine);
    Counted::reads = 0;
    its->find(key_of(comm.data(), 1), comm.data());
    EXPECT_EQ(Counted::reads, 1);
    EXPECT_EQ(Counted::alive - before, 2);
  }).join();
  EXPECT_EQ(Counted::alive - before, 1);
  mine->clear();
  EXPECT_EQ(Counted::alive, before);
}

}  // namespace
}  // namespace vorn::test
