// The samples without memory, and on data that are not numbers.

#include "support/settings.h"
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

}  // namespace
}  // namespace vorn::test
