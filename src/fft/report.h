// Fixed-column fields on standard output, for the reports of the plan search and the timing routines.
// A value too wide for its field fills it with asterisks.
#pragma once

#include <span>

#include "frame/scalar.h"

namespace vorn::fft {

struct IntegerField {
  Index value;
  int width;
};

struct FixedField {
  double value;
  int width;
  int decimals;
};

/// Factors, each in `width` columns between `before` and `after`, and `per_line` to a line.
struct FactorFields {
  std::span<const Index> factors;
  const char* before = " ";
  int width = 6;
  const char* after = "";
  std::size_t per_line = 30;
};

void print_field(const char* text);
void print_field(IntegerField field);
void print_field(FixedField field);
void print_field(const FactorFields& fields);

void print_fields(const auto&... fields) { (print_field(fields), ...); }
void print_line(const auto&... fields) { print_fields(fields..., "\n"); }

/// The level of IVERB above which a timing routine prints each result.
inline constexpr Index print_results = 5;

void print_timing_title(const char* routine, Index n);
void print_tolerance_warning(double tolerance);

}  // namespace vorn::fft
