#include "frame/omp_environment.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frame/platform/platform.h"

namespace vorn {
namespace {

/// The blanks of the C locale.
bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view without_leading_blanks(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  return text;
}

bool equal_ignoring_case(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::ranges::equal(text, lower, [](char a, char b) { return (a | 0x20) == b; });
}

/// An unsigned number at the start of `text` as strtoul reads it, and what follows it.
std::optional<unsigned long> number(std::string_view& text) {
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(copy.c_str(), &end, 10);
  if (errno != 0 || end == copy.c_str()) return std::nullopt;
  text.remove_prefix(end - copy.c_str());
  return value;
}

std::optional<std::size_t> stack_bytes(std::string_view text) {
  text = without_leading_blanks(text);
  std::optional<unsigned long> value = number(text);
  if (!value) return std::nullopt;
  text = without_leading_blanks(text);
  int shift = 10;
  if (!text.empty()) {
    switch (text.front() | 0x20) {
      case 'b': shift = 0; break;
      case 'k': shift = 10; break;
      case 'm': shift = 20; break;
      case 'g': shift = 30; break;
      default: return std::nullopt;
    }
    if (!without_leading_blanks(text.substr(1)).empty()) return std::nullopt;
  }
  if ((*value << shift) >> shift != *value) return std::nullopt;
  return *value << shift;
}

/// The counts of OMP_NUM_THREADS, positive numbers parted by commas; none if any is not one. The runtime
/// takes a count above 2^31 too, and its threads then see it modulo 2^32, as an int that may be 0 or
/// negative.
std::vector<Index> thread_counts(std::string_view text) {
  std::vector<Index> counts;
  for (;;) {
    text = without_leading_blanks(text);
    std::optional<unsigned long> count = number(text);
    if (!count || static_cast<long>(*count) <= 0) return {};
    counts.push_back(static_cast<int>(static_cast<unsigned>(*count)));
    text = without_leading_blanks(text);
    if (text.empty()) return counts;
    if (text.front() != ',') return {};
    text.remove_prefix(1);
  }
}

// As the runtime, which reads them once as it starts.
const std::size_t stack_of_runtime_threads = [] {
  for (std::string_view name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
    std::string_view value = platform::environment(name);
    if (value.data() == nullptr) continue;
    if (std::optional<std::size_t> bytes = stack_bytes(value)) return *bytes;
  }
  return std::size_t{0};
}();

const std::vector<Index> counts_of_levels = thread_counts(platform::environment("OMP_NUM_THREADS"));

}  // namespace

bool passive_wait_policy(std::string_view value) {
  value = without_leading_blanks(value);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return equal_ignoring_case(value, "passive");
}

std::size_t runtime_stack_bytes() { return stack_of_runtime_threads; }

Index threads_at_level(Index level, Index inherited) {
  return level < std::ssize(counts_of_levels) ? counts_of_levels[level] : inherited;
}

}  // namespace vorn
