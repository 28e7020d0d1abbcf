// The samples without memory, and on data that are not numbers.

#include "support/settings.h"
#include "support/small_stack.h"
#include "trust/trial.h"

namespace vorn::test {
namespace {

TEST(Hardship, ShortMemoryGivesTheRightResultOrAReport) {
  ScopedThreads threads(3);
  for (Index limit : {0, 4 << 10, 128 << 10})
    for (const Sample& sample : samples()) {
      ScopedMemoryLimit memory(limit);
      double error = 0;
      Report report = reported([&] { error = sample.error({150}); });
      // Only the transforms have no way to work without scratch memory.
      bool refused = report.name.find("FFT") != std::string::npos;
      EXPECT_TRUE(error < largest_error || refused)
          << sample.name << " within " << limit << " bytes: " << report;
    }
}

TEST(Hardship, NothingHangsOnNanOrInfinity) {
  ScopedThreads threads(2);
  for (double poison : {NAN, INFINITY})
    for (const Sample& sample : samples()) reported([&] { sample.error({.n = 40, .poison = poison}); });
}

// Threads of 128 KB are the default of some C libraries and thread pools, and a call must run on one: the
// small multiply's 64 KB buffer, and little else, on its stack. Each kind of kernel has frames of its own.
// What a call takes below the thread's own start is the same from system to system, and the README gives a
// bound for it: the system's part, thread-local storage and the thread's own frames, varies with the program.
TEST(Hardship, EverySampleRunsOnAThreadOf128Kb) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer pads every frame, so the stack that a call takes is no longer its own";
#endif
  constexpr Index stack_bytes = 128 << 10, readme_bound = 115'000;
  StackUse deepest;
  std::string deepest_call;
  Index deepest_own = 0;
  on_each_processor({1, 3}, [&] {
    for (int count : {1, 3}) {
      ScopedThreads threads(count);
      for (Index n : {8, 70, 150})
        for (const Sample& sample : samples()) {
          double error = INFINITY;
          StackUse use = on_small_stack(stack_bytes, [&] { error = sample.error({n}); });
          std::string call = sample.name + " of order " + std::to_string(n) + " on " + std::to_string(count);
          EXPECT_FALSE(use.overran) << call << " threads ran past its stack";
          if (use.deepest > deepest.deepest) deepest = use, deepest_call = call;
          deepest_own = max(deepest_own, use.deepest - use.start);
          if (!use.overran) {
            EXPECT_LT(error, largest_error) << call << " threads";
          }
        }
    }
  });
  std::printf("The deepest call, %s threads, took %lld of its %lld bytes, %lld of them before it started\n",
              deepest_call.c_str(), static_cast<long long>(deepest.deepest),
              static_cast<long long>(stack_bytes), static_cast<long long>(deepest.start));
  std::printf("The deepest call took %lld bytes of its own\n", static_cast<long long>(deepest_own));
  EXPECT_LE(deepest_own, readme_bound) << "the README's bound on the stack of a call no longer holds";
  RecordProperty("deepest_bytes", std::to_string(deepest.deepest));
}

}  // namespace
}  // namespace vorn::test
