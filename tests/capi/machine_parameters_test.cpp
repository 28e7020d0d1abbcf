#include <vorn.h>

#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

// The reference's own code for the machine's parameters, kept in the library beside the routine it shares an
// object with.
extern "C" float reference_slamch_(const char* cmach, std::size_t length);
extern "C" double reference_dlamch_(const char* cmach, std::size_t length);
extern "C" float slamch_(const char* cmach, std::size_t length);
extern "C" double dlamch_(const char* cmach, std::size_t length);

namespace {

TEST(MachineParameters, EveryLetterOfEveryFaceGivesTheReferenceValue) {
  for (int code = 0; code < 256; ++code) {
    const char cmach = static_cast<char>(code);
    const double d = reference_dlamch_(&cmach, 1);
    const float s = reference_slamch_(&cmach, 1);
    for (double ours : {dlamch_(&cmach, 1), DLAMCH(&cmach, 1), dlamch(cmach)})
      EXPECT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(d)) << code;
    for (float ours : {slamch_(&cmach, 1), SLAMCH(&cmach, 1), slamch(cmach)})
      EXPECT_EQ(std::bit_cast<std::uint32_t>(ours), std::bit_cast<std::uint32_t>(s)) << code;
  }
  // Only the first letter counts.
  EXPECT_EQ(dlamch_("Epsilon", 7), 0x1p-53);
  EXPECT_EQ(slamch_("overflow", 8), 0x1.fffffep127f);
}

}  // namespace
