/*
 * Builds processors out of CPUID words held in a map, passes them to `identify`, and compares the
 * resulting table with the values expected for each vendor, signature and cache layout. The
 * identification tests go through a model's `table`, which hands over the map and the saved state
 * as two callbacks, so their results do not depend on the machine. The last two tests work on the
 * live table shared by the whole process: they overwrite it through `cpuinfo_query`, and so first
 * keep a copy that is put back at the end.
 */
#include "frame/identify.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "support/child.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

using Word = std::uint32_t;
constexpr Word extended = 0x80000000;
constexpr const char* lower_vendor = "GenuineIntel";
constexpr const char* upper_vendor = "AuthenticJXQ";
constexpr Word sse3 = 1, fma3 = 1 << 12, xsave = 1 << 26, osxsave = 1 << 27, avx = 1 << 28;

/// A processor on paper. Like a real one, it answers a leaf beyond its range with its highest basic leaf.
struct Model {
  std::map<std::pair<Word, Word>, platform::CpuidWords> leaves;
  // Bit 2 stands for the AVX registers: 7 has it, and with 3 the table must report neither AVX nor
  // FMA.
  std::uint64_t saved_state = 7;

  explicit Model(const char* vendor, Word signature = 0x600, Word highest = 1, Word highest_extended = 0x1A) {
    auto& first = leaf(0) = {highest, 0, 0, 0};
    // CPUID spreads the vendor's twelve letters over ebx, edx and ecx in that order, so `vendor`
    // must have at least twelve.
    std::memcpy(&first.ebx, vendor, 4);
    std::memcpy(&first.edx, vendor + 4, 4);
    std::memcpy(&first.ecx, vendor + 8, 4);
    leaf(1) = {signature, 0, sse3 | fma3 | xsave | osxsave | avx, 3 << 25};
    // With 0 here every extended number is out of range, and `table` answers it with the highest
    // basic leaf.
    leaf(extended).eax = highest_extended == 0 ? 0 : extended + highest_extended;
    leaf(extended + 1) = {0, 0, 1 << 16, 1 << 29};
  }

  // A leaf that was not set is created with zero words, which also ends the list of caches in leaf
  // 4.
  platform::CpuidWords& leaf(Word number, Word subleaf = 0) { return leaves[{number, subleaf}]; }

  Processor table(std::string_view fma_setting = "") {
    auto cpuid = [this](Word number, Word subleaf) {
      // Each half of the number space has its own limit. With `highest` 1, a question for leaf 4
      // gets the words of leaf 1.
      bool known = number <= leaf(number < extended ? 0 : extended).eax;
      return leaf(known ? number : leaf(0).eax, subleaf);
    };
    return identify({cpuid, [this] { return saved_state; }}, fma_setting);
  }

  std::array<Index, 3> caches() {
    Processor p = table();
    return {p.l1_bytes / 1024, p.l2_bytes / 1024, p.l3_bytes / 1024};
  }
};

TEST(Identify, ClassFollowsVendorFamilyAndModel) {
  struct Case {
    const char* vendor;
    Word signature, hints;
    Index family, processor_class;
  };
  // The extended family is added only to base family 15: 0x600F12 gives 15 + 6 = 21, while 0x106A5
  // stays 6. A vendor that is neither of the two gets class 1 whatever its family and hints.
  for (Case c : std::initializer_list<Case>{{lower_vendor, 0xF41, 0, 15, -1},
                                            {lower_vendor, 0xF31, 0, 15, 1},
                                            {lower_vendor, 0x6F6, 0, 6, -1},
                                            {lower_vendor, 0x10676, 0, 6, -2},
                                            {lower_vendor, 0x106A5, 0, 6, -3},
                                            {lower_vendor, 0x206A7, 0, 6, 1},
                                            {upper_vendor, 0xF41, 1, 15, 1},
                                            {upper_vendor, 0x100F22, 0, 16, 2},
                                            {upper_vendor, 0x300F10, 0, 18, 1},
                                            {upper_vendor, 0x300F10, 3, 18, 2},
                                            {upper_vendor, 0x600F12, 3, 21, 3},
                                            {upper_vendor, 0x700F01, 0, 22, 3},
                                            {upper_vendor, 0x800F11, 1, 23, 2},
                                            {"SomeoneElse!", 0x600F12, 3, 21, 1},
                                            {"SomeoneElse!", 0x106A5, 2, 6, 1}}) {
    SCOPED_TRACE(testing::Message() << c.vendor << ' ' << std::hex << c.signature);
    Model model(c.vendor, c.signature);
    model.leaf(extended + 0x1A).eax = c.hints;
    Processor table = model.table();
    EXPECT_EQ(table.family, c.family);
    EXPECT_EQ(table.processor_class, c.processor_class);
    EXPECT_EQ(table.fp128 + 2 * table.movu, c.hints);
  }
}

TEST(Identify, FmaNeedsUsableAvxAndTheSettingOnlyNarrowsIt) {
  Model both(upper_vendor);
  // The word has 1 for FMA3 and 2 for FMA4. Text that does not start with a number, or a number
  // too large, leaves both on.
  for (auto [setting, word] : std::map<std::string_view, Index>{{"", 3},
                                                                {"0", 0},
                                                                {"3", 1},
                                                                {"4", 2},
                                                                {"7", 3},
                                                                {"off", 3},
                                                                {" +3abc", 1},
                                                                {"-0", 0},
                                                                {"4294967296", 3}})
    EXPECT_EQ(both.table(setting).fma, word) << setting;
  // The model sets the FMA4 bit for this vendor too, yet FMA3 alone must come out, even where the
  // setting asks for 4.
  EXPECT_EQ(Model(lower_vendor).table("4").fma, fma3_bit);

  Model unsaved = both, unreported = both;
  unsaved.saved_state = 3;
  unreported.leaf(1).ecx &= ~osxsave;
  for (Model model : {unsaved, unreported}) {
    EXPECT_EQ(model.table("3").avx, 0);
    EXPECT_EQ(model.table("3").fma, 0);
  }
}

TEST(Identify, MissingLeavesReadAsZero) {
  // Without extended leaves, leaf 1 answers for them. In the last row its edx bit 29 would pass
  // for 64-bit mode if the range were not checked first, so the width must stay 32.
  Model old(upper_vendor, 0xFFF0600, 1, 0);
  for (auto [ecx, edx, level] :
       {std::array<Word, 3>{1, 0, 3}, {0, 3 << 25, 2}, {0, 1 << 25, 1}, {0, 1 << 29, 0}}) {
    old.leaf(1).ecx = ecx;
    old.leaf(1).edx = edx;
    EXPECT_EQ(old.table(), (Processor{level, 6, 1, 0, 0, 0, 0, 0, 32, 0, 0}));
  }
  EXPECT_EQ(Model(upper_vendor).table().address_width, 64);
}

TEST(Identify, CachesComeFromThreeKindsOfLeaf) {
  using Kilobytes = std::array<Index, 3>;
  Model listed(lower_vendor, 0x600, 4);
  auto cache = [](Word type, Word level, Word ways, Word sets) {
    // Ways, line size and sets are stored less one: 8 ways * 64 bytes * 64 sets = 32 KB. Type 1 is
    // data, 2 instructions, 3 both.
    return platform::CpuidWords{type | level << 5, (ways - 1) << 22 | 63, sets - 1, 0};
  };
  listed.leaf(4, 0) = cache(1, 1, 8, 64);
  listed.leaf(4, 1) = cache(2, 1, 8, 64);
  listed.leaf(4, 2) = cache(3, 2, 4, 1024);
  listed.leaf(4, 3) = cache(3, 3, 16, 8192);
  listed.leaf(4, 4) = cache(3, 4, 16, 8192);
  EXPECT_EQ(listed.caches(), (Kilobytes{32, 256, 8192}));
  for (Word subleaf = 5; subleaf < 99; ++subleaf) listed.leaf(4, subleaf) = cache(3, 2, 1, 16);
  EXPECT_EQ(listed.caches(), (Kilobytes{32, 0, 0})) << "a list without an end counts as one entry";

  // The range ends at leaf 2, so the list in leaf 4 cannot be used.
  Model described(lower_vendor, 0x600, 2);
  described.leaf(2) = {0x00302C0A, 0x80000045, 0x7D000000, 0x00004600};
  EXPECT_EQ(described.caches(), (Kilobytes{32, 2048, 4096}));

  Model other(upper_vendor);
  other.leaf(extended + 5) = {0, 0, 16 << 24, 64 << 24};
  // L2 is in kilobytes from bit 16 of ecx, L3 in units of 512 KB from bit 18 of edx: 12 * 512 =
  // 6144.
  other.leaf(extended + 6) = {0, 0, 2048 << 16 | 0x8140, 12 << 18 | 0x140};
  EXPECT_EQ(other.caches(), (Kilobytes{16, 2048, 6144}));
}

TEST(ProcessorTable, IsCopiedOutAndInByPosition) {
  ScopedProcessor restore(processor());
  std::array<Index, 12> words{};
  // The table has eleven words; the twelfth shows that a longer count writes nothing past them.
  words[11] = 77;
  cpuinfo_query(words.data(), 12, false);
  EXPECT_GE(words[0], 2);
  EXPECT_EQ(words[9], __builtin_cpu_supports("avx") ? 1 : 0);
  EXPECT_EQ(words[11], 77);

  words[2] = -2;
  words[8] = 32;
  // A count of 3 stops before the address width in word 8, so the 32 put there must not arrive.
  cpuinfo_query(words.data(), 3, true);
  EXPECT_EQ(processor().processor_class, -2);
  EXPECT_EQ(processor().address_width, 64);

  for (words[10] = 0; words[10] < 4; ++words[10]) {
    cpuinfo_query(words.data(), 12, true);
    EXPECT_EQ(has_fma3() + 2 * has_fma4(), words[10]);
  }
}

// A thread that forks while another fills the table would leave the child its lock held for ever; so a fork
// fills it first, and the child never takes the lock.
TEST(ProcessorTable, IsFilledBeforeAFork) {
  ScopedProcessor restore(processor());
  // A family of -1 marks the table as not filled, which gives the fork something to fill.
  std::array<Index, 2> unknown_family{-1, -1};
  cpuinfo_query(unknown_family.data(), 2, true);
  ASSERT_FALSE(detail::processor_table_filled);
  // The child only reads the flag, so a 0 means that the table was filled by the fork and not by a
  // later query.
  int child = in_child([] { return detail::processor_table_filled ? 0 : 1; }, std::chrono::seconds(60));
  EXPECT_EQ(child, 0);
  EXPECT_TRUE(detail::processor_table_filled);
}

}  // namespace
}  // namespace vorn::test
