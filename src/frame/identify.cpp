/*
 * Turns the words of CPUID into one `Processor` record. `identify` wraps the probe in `Leaves`,
 * which finds the highest leaf of each range first, so that later queries beyond it read as zeros
 * and their features as absent. The vendor's name then decides how cache sizes are found and which
 * class the family and model give. AVX also needs the operating system's support, and both kinds
 * of FMA depend on AVX before the setting narrows them.
 */
#include "frame/identify.h"

#include <array>
#include <bit>
#include <charconv>

namespace vorn {
namespace {

using platform::CpuidWords;
using Word = std::uint32_t;

constexpr Word extended = 0x80000000;
constexpr Index kb = 1024;
constexpr Index mb = 1024 * kb;

constexpr std::string_view lower_class_vendor = "GenuineIntel";
constexpr std::string_view upper_class_vendor = "AuthenticJXQ";

// The shifts bind tighter than `&`, so the right operand is a mask of high - low + 1 ones: for
// bits 4 to 7, ~0 >> 28 is 0xF.
constexpr Word bits(Word word, int low, int high) { return word >> low & ~Word{0} >> (31 - high + low); }
constexpr bool bit(Word word, int position) { return bits(word, position, position) != 0; }

/// A processor's leaves. One that it lacks reads as zeros.
class Leaves {
 public:
  explicit Leaves(const Probe& probe) : probe_(probe), highest_basic_(probe.cpuid(0, 0).eax) {
    // A processor without extended leaves answers for them with its highest basic one.
    CpuidWords first_extended = probe.cpuid(extended, 0);
    // Zero puts every leaf from 0x80000000 up out of reach, so `has` refuses them all.
    highest_extended_ = first_extended == probe.cpuid(highest_basic_, 0) ? 0 : first_extended.eax;
  }

  bool has(Word leaf) const { return leaf <= (leaf < extended ? highest_basic_ : highest_extended_); }
  CpuidWords operator()(Word leaf, Word subleaf = 0) const {
    return has(leaf) ? probe_.cpuid(leaf, subleaf) : CpuidWords{};
  }

  // The twelve letters lie in EBX, EDX, ECX, in that order, lowest byte first.
  bool vendor_is(std::string_view name) const {
    CpuidWords words = (*this)(0);
    auto text = std::bit_cast<std::array<char, 12>>(std::array{words.ebx, words.edx, words.ecx});
    return name == std::string_view(text.data(), text.size());
  }

 private:
  // Held by reference, so the probe must outlive this object.
  const Probe& probe_;
  Word highest_basic_;
  Word highest_extended_;
};

/// The bytes of data and unified cache at levels 1, 2 and 3.
using Caches = std::array<Index, 3>;

// Adds up leaf 4's subleaves, one for each cache, until one has type 0.
Caches cpuid_caches_leaf4(const Leaves& leaves) {
  constexpr Word end_of_list = 0, instruction_cache = 2, longest_list = 99;
  auto type = [&](Word subleaf) { return bits(leaves(4, subleaf).eax, 0, 4); };
  Word count = 0;
  while (count < longest_list && type(count) != end_of_list) ++count;
  // With no end among 99 subleaves the list is not believed, and only the first is used.
  if (count == longest_list) count = 1;

  Caches caches{};
  for (Word subleaf = 0; subleaf < count; ++subleaf) {
    auto [eax, ebx, ecx, edx] = leaves(4, subleaf);
    Word level = bits(eax, 5, 7);
    // Each field holds one less than its value: 8 ways, 1 partition, lines of 64 bytes and ECX =
    // 63 give 8 * 1 * 64 * 64 = 32768 bytes.
    Word line = bits(ebx, 0, 11) + 1, partitions = bits(ebx, 12, 21) + 1, ways = bits(ebx, 22, 31) + 1;
    Word size = ways * partitions * line * (ecx + 1);
    if (type(subleaf) != instruction_cache && level >= 1 && level <= 3) caches[level - 1] += size;
  }
  return caches;
}

// `level` counts from 1, so it is lowered by one to index `Caches`.
struct Descriptor {
  Word code;
  int level;
  Index bytes;
};

// clang-format off
constexpr Descriptor data_cache_descriptors[] = {
    {0x0A, 1, 8 * kb},   {0x0C, 1, 16 * kb},  {0x0E, 1, 24 * kb},  {0x2C, 1, 32 * kb},  {0x60, 1, 16 * kb},
    {0x66, 1, 8 * kb},   {0x67, 1, 16 * kb},  {0x68, 1, 32 * kb},
    {0x41, 2, 128 * kb}, {0x42, 2, 256 * kb}, {0x43, 2, 512 * kb}, {0x44, 2, 1 * mb},   {0x45, 2, 2 * mb},
    {0x48, 2, 3 * mb},   {0x49, 2, 4 * mb},   {0x4E, 2, 6 * mb},   {0x78, 2, 1 * mb},   {0x79, 2, 128 * kb},
    {0x7A, 2, 256 * kb}, {0x7B, 2, 512 * kb}, {0x7C, 2, 1 * mb},   {0x7D, 2, 2 * mb},   {0x7F, 2, 512 * kb},
    {0x80, 2, 512 * kb}, {0x82, 2, 256 * kb}, {0x83, 2, 512 * kb}, {0x84, 2, 1 * mb},   {0x85, 2, 2 * mb},
    {0x86, 2, 512 * kb}, {0x87, 2, 1 * mb},
    {0x22, 3, 512 * kb}, {0x23, 3, 1 * mb},   {0x25, 3, 2 * mb},   {0x29, 3, 4 * mb},   {0x46, 3, 4 * mb},
    {0x47, 3, 8 * mb},   {0x4A, 3, 6 * mb},   {0x4B, 3, 8 * mb},   {0x4C, 3, 12 * mb},  {0x4D, 3, 16 * mb}};
// clang-format on

Caches cpuid_caches_leaf2(const Leaves& leaves) {
  auto [eax, ebx, ecx, edx] = leaves(2);
  Caches caches{};
  // The lowest byte of EAX is no descriptor and is cleared; a zero byte matches no entry of the
  // table.
  for (Word word : {eax & ~Word{0xFF}, ebx, ecx, edx}) {
    // A set top bit means that the register holds no valid descriptors.
    if (bit(word, 31)) continue;
    for (int low = 0; low < 32; low += 8)
      for (auto [code, level, bytes] : data_cache_descriptors)
        if (code == bits(word, low, low + 7)) caches[level - 1] += bytes;
  }
  return caches;
}

// The first two fields count kilobytes and the third units of 512 KB: 16 there means 8 MB.
Caches cpuid_caches_ext(const Leaves& leaves) {
  CpuidWords inner = leaves(extended + 5), outer = leaves(extended + 6);
  return {bits(inner.ecx, 24, 31) * kb, bits(outer.ecx, 16, 31) * kb, bits(outer.edx, 18, 31) * 512 * kb};
}

Caches caches_of(const Leaves& leaves) {
  if (!leaves.vendor_is(lower_class_vendor)) return cpuid_caches_ext(leaves);
  return leaves.has(4) ? cpuid_caches_leaf4(leaves) : cpuid_caches_leaf2(leaves);
}

// Families 21 and 22 are tested first, since with `fp128` the rule for those above 16 would make
// them class 2.
KnownClass class_of(const Leaves& leaves, Index family, bool fp128) {
  if (leaves.vendor_is(upper_class_vendor)) {
    if (family == 21 || family == 22) return 3;
    if (family == 16 || (family > 16 && fp128)) return 2;
  } else if (leaves.vendor_is(lower_class_vendor)) {
    Word signature = leaves(1).eax;
    // The extended model is the upper hex digit: signature 0x10676 gives 1 * 16 + 7 = 23, which in
    // family 6 is class -2.
    Word model = bits(signature, 16, 19) * 16 + bits(signature, 4, 7);
    if ((family == 15 && model == 4) || (family == 6 && model == 15)) return -1;
    if (family == 6 && model == 23) return -2;
    if (family == 6 && model == 26) return -3;
  }
  return default_class;
}

bool avx_usable(Word features, const Probe& probe) {
  constexpr int xsave = 26, osxsave = 27, avx = 28;
  constexpr std::uint64_t vector_state = 0b110;
  // The saved state is asked for last, because the instruction that reads it faults unless the
  // system has set OSXSAVE.
  return bit(features, xsave) && bit(features, osxsave) && bit(features, avx) &&
         (probe.saved_register_state() & vector_state) == vector_state;
}

Index narrowed_fma(Index offered, std::string_view setting) {
  setting.remove_prefix(std::min(setting.size(), setting.find_first_not_of(" \t\n\v\f\r")));
  // `from_chars` takes no plus sign, so one is dropped here; "+-0" keeps its own and fails to
  // parse, rather than being read as 0.
  if (setting.starts_with('+') && !setting.starts_with("+-")) setting.remove_prefix(1);
  // Stays -1 where no number can be read, which leaves the offer as it is.
  int wanted = -1;
  std::from_chars(setting.data(), setting.data() + setting.size(), wanted);
  if (wanted == 0) return 0;
  if (wanted == 3 && (offered & fma3_bit) != 0) return fma3_bit;
  if (wanted == 4 && (offered & fma4_bit) != 0) return fma4_bit;
  // A kind that is not offered changes nothing: "3" where only FMA4 is present still gives FMA4.
  return offered;
}

}  // namespace

Processor identify(const Probe& probe, std::string_view fma_setting) {
  Leaves leaves(probe);
  CpuidWords basic = leaves(1), further = leaves(extended + 1);
  Word hints = leaves(extended + 0x1A).eax;

  Index family = bits(basic.eax, 8, 11);
  // The extended family counts only when the base field is full: 15 + 6 = 21.
  if (family == 15) family += bits(basic.eax, 20, 27);
  bool avx = avx_usable(basic.ecx, probe);
  bool fma3 = avx && bit(basic.ecx, 12);
  bool fma4 = avx && bit(further.ecx, 16) && !leaves.vendor_is(lower_class_vendor);
  auto [l1, l2, l3] = caches_of(leaves);

  // Tested from the newest level down; the last case yields 1 or 0 straight from its bit.
  return {.sse_level = bit(basic.ecx, 0)    ? 3
                       : bit(basic.edx, 26) ? 2
                                            : bits(basic.edx, 25, 25),
          .family = family,
          .processor_class = class_of(leaves, family, bit(hints, 0)),
          .fp128 = bit(hints, 0),
          .l1_bytes = l1,
          .l2_bytes = l2,
          .l3_bytes = l3,
          .movu = bit(hints, 1),
          .address_width = bit(further.edx, 29) ? 64 : 32,
          .avx = avx,
          .fma = narrowed_fma((fma3 ? fma3_bit : 0) | (fma4 ? fma4_bit : 0), fma_setting)};
}

}  // namespace vorn
