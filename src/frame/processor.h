// The processor table, from which every choice of kernel is made.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>

#include "frame/scalar.h"

namespace vorn {

/// The processor classes, each once: 2 and 3 are the upper classes, -1, -2 and -3 the lower, and 1 takes
/// every processor that is none of them. Every table of classes holds a row for each of them.
inline constexpr std::array<Index, 6> processor_classes = {3, 2, 1, -1, -2, -3};
inline constexpr Index default_class = 1;
static_assert(std::ranges::count(processor_classes, default_class) == 1);

/// Named in the error that a class outside `processor_classes` gives; never defined.
void a_processor_class_must_be_one_of_processor_classes();

/// One of `processor_classes`. Any other value does not compile, so a class is added to the list first.
class KnownClass {
 public:
  consteval KnownClass(Index value) : value_(value) {
    if (std::ranges::find(processor_classes, value) == processor_classes.end())
      a_processor_class_must_be_one_of_processor_classes();
  }
  constexpr operator Index() const { return value_; }

 private:
  Index value_;
};

/// The bits of the FMA word.
inline constexpr Index fma3_bit = 1;
inline constexpr Index fma4_bit = 2;

/// The entries, in the order in which `cpuinfo_query` copies them. A cache that is not reported has size 0.
struct Processor {
  Index sse_level = -1;
  Index family = -1;
  Index processor_class = default_class;  ///< one of `processor_classes`
  Index fp128 = -1;                       ///< 128-bit operations run at full width
  Index l1_bytes = -1;
  Index l2_bytes = -1;
  Index l3_bytes = -1;
  Index movu = -1;  ///< unaligned 128-bit moves beat pairs of 64-bit moves
  Index address_width = -1;
  Index avx = -1;
  Index fma = -1;

  friend bool operator==(const Processor&, const Processor&) = default;
};

namespace detail {
extern Processor processor_table;
extern std::atomic<bool> processor_table_filled;
extern std::atomic<unsigned> processor_table_changes;
[[gnu::cold]] void cpuinfo_init();
}  // namespace detail

/// A number that changes whenever the table is filled or set, and is not 0 once it has been filled: what was
/// chosen from the table while it had this number stands while it keeps it.
inline unsigned processor_table_version() {
  return detail::processor_table_changes.load(std::memory_order_relaxed);
}

/// The table, filled on first use.
inline const Processor& processor() {
  if (!detail::processor_table_filled.load(std::memory_order_acquire)) detail::cpuinfo_init();
  return detail::processor_table;
}

inline bool has_fma3() { return (processor().fma & fma3_bit) != 0; }
inline bool has_fma4() { return (processor().fma & fma4_bit) != 0; }
inline bool has_fma() { return processor().fma != 0; }

/// Copies the first `n` entries out of the table or, with `set`, into it. No call may run during a set.
void cpuinfo_query(Index* table, Index n, bool set);

}  // namespace vorn
