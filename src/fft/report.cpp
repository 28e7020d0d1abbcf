/*
 * Turns numbers into text of fixed width in a stack buffer, then passes it to the string overload
 * of `print_field`, in which the other overloads end.
 */
#include "fft/report.h"

#include <cinttypes>
#include <cstdio>

#include "frame/platform/platform.h"

namespace vorn::fft {
namespace {

// No field may be wider, since asterisks fill the whole width of a buffer this long plus its
// terminating 0.
constexpr int widest_field = 32;

void print_or_asterisks(int width, const char* format, auto... values) {
  char text[widest_field + 1];
  // `snprintf` returns the untruncated length, so 12345 in width 4 gives 5 > 4 and prints ****.
  if (std::snprintf(text, sizeof text, format, width, values...) > width) *std::fill_n(text, width, '*') = 0;
  print_field(text);
}

}  // namespace

void print_field(const char* text) { platform::print(platform::Stream::output, "%s", text); }

void print_field(IntegerField field) { print_or_asterisks(field.width, "%*" PRId64, field.value); }

void print_field(FixedField field) { print_or_asterisks(field.width, "%*.*f", field.decimals, field.value); }

void print_field(const FactorFields& fields) {
  for (std::size_t i = 0; i < fields.factors.size(); ++i) {
    // Breaking before a factor, not after, leaves no empty line when the count is a multiple of
    // `per_line`.
    if (i > 0 && i % fields.per_line == 0) print_field("\n");
    print_field(fields.before);
    print_field(IntegerField{fields.factors[i], fields.width});
    print_field(fields.after);
  }
}

void print_timing_title(const char* routine, Index n) {
  platform::print(platform::Stream::output, "  Timing results for VORN %-6s", routine);
  print_line(" for N = ", IntegerField{n, 12});
  print_line("  ===================================================");
}

void print_tolerance_warning(double tolerance) {
  platform::print(platform::Stream::output, " !!! Next plan result outside tolerance %.7E\n", tolerance);
}

}  // namespace vorn::fft
