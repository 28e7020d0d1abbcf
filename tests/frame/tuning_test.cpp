/*
 * Checks the tuning queries and the QR plan: which default a name selects, whether a setting
 * written under one name is read back under another, and how the block size for QR varies with
 * order and threads. The two helpers fix the dimensions at 100 unless a test varies them, so that
 * mostly ispec and the name decide the answer. Settings outlive the call that makes them, so the
 * test that changes one writes the original back before it goes on.
 */
#include <gtest/gtest.h>

#include "frame/entries.h"
#include "frame/plans.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

Index get(Index ispec, std::string_view name, Index n1 = 100, Index n2 = 100, Index n4 = 100) {
  // n1 is passed as the third dimension as well; a test can vary only n1, n2 and n4.
  return frame::entry::ilaenv(ispec, name, " ", n1, n2, n1, n4);
}

Index set(Index ispec, std::string_view name, Index value, Index n4 = 100) {
  // No test expects 7, so a call that leaves info unset fails against 0 or -1.
  Index info = 7;
  frame::entry::ilaenvset(ispec, name, " ", 100, 100, 100, n4, value, info);
  return info;
}

TEST(Tuning, NamesSelectTheirDefaults) {
  struct Case {
    Index ispec;
    const char* name;
    Index value;
  };
  // Names count in all capitals or all small letters, but the mixed "Dgetrf" falls back to 1. The
  // last entry, 2^32 + 1, must act as ispec 1, the value of its low 32 bits.
  for (auto [ispec, name, value] : std::initializer_list<Case>{
           {1, "DGETRF", 84},  {1, "zgetrf", 64}, {1, "Dgetrf", 1},   {1, "SGETRF2", 84},
           {1, "DGET", 1},     {1, "CUNGLQ", 64}, {1, "CORGLQ", 1},   {1, "DUNGLQ", 1},
           {1, "SSTEBZ", 0},   {1, "ZSYTRD", 1},  {1, "SSYTRD", 28},  {1, "ZHETRD", 32},
           {2, "XGEQRF", 1},   {2, "DGETRF", 2},  {2, "DGEBRD", 28},  {2, "CGEBRD", 32},
           {3, "CGELQF", 256}, {3, "DORMQR", 0},  {4, "D", 2},        {4, "", 1},
           {6, "", 160},       {8, "", 50},       {9, "", 25},        {10, "", 0},
           {12, "DHSEQR", 75}, {0, "DGETRF", -1}, {17, "DGETRF", -1}, {(Index{1} << 32) + 1, "DGETRF", 84}})
    EXPECT_EQ(get(ispec, name), value) << ispec << ' ' << name;

  // For GBTRF n4 decides, 64 giving 1 and 65 giving 28 even with n2 at 1; for PBTRF n2 decides,
  // whatever n4 is.
  EXPECT_EQ(get(1, "DGBTRF", 100, 100, 64), 1);
  EXPECT_EQ(get(1, "DGBTRF", 100, 1, 65), 28);
  EXPECT_EQ(get(1, "CPBTRF", 100, 64), 1);
  EXPECT_EQ(get(1, "CPBTRF", 100, 65, 1), 32);
}

TEST(Tuning, ASettingReachesItsOwnSlotOnly) {
  struct Case {
    Index ispec;
    const char *name, *twin, *other;
    Index original;
  };
  for (Case c : std::initializer_list<Case>{{1, "SGETRF", "DGETRF", "CGETRF", 84},
                                            {3, "CUNGQR", "ZUNGQR", "CUNGRQ", 128},
                                            {4, "Z", "CHSEQR", "D", 2},
                                            {6, "", "X", nullptr, -1},
                                            {12, "", "DHSEQR", nullptr, -11111}}) {
    // Without a neighbour to watch, both readings of `other` are 0 and the comparison holds
    // trivially.
    Index before = get(c.ispec, c.twin), other = c.other != nullptr ? get(c.ispec, c.other) : 0;
    EXPECT_EQ(set(c.ispec, c.name, 48), 0);
    EXPECT_EQ(get(c.ispec, c.twin), 48);
    EXPECT_EQ(c.other != nullptr ? get(c.ispec, c.other) : 0, other);
    set(c.ispec, c.name, c.original);
    // The value written back need not be the one read before: for ispec 12 it is -11111, while the
    // default read for DHSEQR is 75.
    EXPECT_EQ(get(c.ispec, c.twin), before);
  }
  for (const char* without_slot : {"DGEQRF", "DSYTRD", "ZSYGST", "DNONE"}) {
    // Setting these names succeeds, yet the 48 must not come back from the query.
    EXPECT_EQ(set(1, without_slot, 48), 0);
    EXPECT_NE(get(1, without_slot), 48);
  }
  EXPECT_EQ(set(17, "DGETRF", 48), -1);
}

TEST(Tuning, QrBlockSizeFollowsThePlanButIsNeverZero) {
  on_threads({1}, [] { EXPECT_EQ(get(1, "DGEQRF", 1000, 1000), 168); });
  on_threads({4}, [] { EXPECT_EQ(get(1, "DGEQRF", 1000, 1000), 32); });
  // With a zero dimension the plan's nb is 0, while the query answers 1.
  EXPECT_EQ(get(1, "DGEQRF", 0, 5), 1);
  EXPECT_EQ(geqrf_plan<double>(1, 1, 5, 0).nb, 0);

  EXPECT_EQ(geqrf_plan<double>(8, 2, 100, 100).threads, 3);
  // The boundary is exact: order 1023 still gets 32 and order 1024 gets 64.
  for (auto [n, nb] : {std::pair{100, 32}, {1023, 32}, {1024, 64}, {3000, 128}, {5000, 168}})
    EXPECT_EQ(geqrf_plan<double>(8, 2, n, n).nb, nb) << n;
  for (auto [n, nb] : {std::pair{500, 32}, {800, 64}, {2000, 96}})
    EXPECT_EQ(geqrf_plan<Complex64>(1, 2, n, n).nb, nb) << n;
}

}  // namespace
}  // namespace vorn::test
