// The samples on libvorn.so. CMakeLists.txt runs these tests on other processors and in other environments.

#include <latch>
#include <thread>

#include "trust/trial.h"

namespace vorn::test {
namespace {

constexpr Index small = 70;   // past the unblocked paths
constexpr Index large = 210;  // several panels, and several threads

void run_samples(Conditions conditions) {
  for (const Sample& sample : samples()) EXPECT_LT(sample.error(conditions), largest_error) << sample.name;
}

TEST(Finished, Small) { run_samples({small}); }

TEST(Finished, Large) { run_samples({large}); }

TEST(Finished, FarElements) { run_samples({.n = 130, .far = true}); }

// In a process of its own, so the callers also race to fill the processor table.
TEST(Finished, CallersAtOnce) {
  constexpr Index count = 4;
  std::latch start(count);
  std::vector<std::jthread> callers;
  callers.reserve(count);
  for (Index caller = 0; caller < count; ++caller)
    callers.emplace_back([&start, caller] {
      start.arrive_and_wait();
      run_samples({130 + caller});
    });
}

// One thread stays out: a barrier that bound to this region would wait for it for ever.
TEST(Finished, InsideARegion) {
#pragma omp parallel for num_threads(3)
  for (Index caller = 0; caller < 2; ++caller) run_samples({130 + caller});
}

}  // namespace
}  // namespace vorn::test
