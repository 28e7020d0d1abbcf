// XERBLA. Its two test modes speak with a harness through the environment, in Fortran's fixed-width fields.

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "frame/entries.h"

namespace vorn::frame::entry {
namespace {

using platform::print;
using platform::Stream;

constexpr int field_width = 6;

/// The value of a variable, padded with blanks.
template <std::size_t Length = 100>
struct Record : std::array<char, Length> {
  Record() { this->fill(' '); }
  explicit Record(std::string_view variable) { vorngetenv(variable, *this); }
  std::string_view text() const { return {this->data(), Length}; }
};

/// Fortran's In: right-aligned, or asterisks where the number does not fit.
struct Number {
  char text[24];

  Number(Index value, int width) {
    if (std::snprintf(text, sizeof text, "%*" PRId64, width, value) > width)
      *std::fill_n(text, width, '*') = '\0';
  }
};

void store_fields(std::string_view variable, std::initializer_list<Index> values) {
  Record record;
  char* next = record.data();
  for (Index value : values) next = std::copy_n(Number(value, field_width).text, field_width, next);
  vornputenv(variable, record.text());
}

/// Fortran's reading of I6: blanks are skipped, and a blank field is 0. Anything else ends the program.
Index read_field(std::string_view record, int position) {
  char digits[field_width];
  char* end = std::ranges::remove_copy(record.substr(position * field_width, field_width), digits, ' ').out;
  if (end == digits) return 0;
  Index value = 0;
  auto [stop, error] = std::from_chars(digits[0] == '+' ? digits + 1 : digits, end, value);
  if (stop != end || error != std::errc{}) {
    print(Stream::error, " ** VORN error: bad integer in VORNTESTBLASENV\n");
    platform::exit_failing();
  }
  return value;
}

std::string_view trimmed(std::string_view text) { return text.substr(0, text.find_last_not_of(' ') + 1); }

void check_for_blas_harness(std::string_view srname, Index info) {
  Record state("VORNTESTBLASENV");
  Record<field_width> expected_name("VORNTESTBLASENVSRNAMT");
  Index unit = read_field(state.text(), 0), expected_info = read_field(state.text(), 1);
  bool ok = read_field(state.text(), 2) == 1;
  read_field(state.text(), 3);  // about to become 1, but it too must be a number
  Stream out = unit == 0 ? Stream::error : Stream::output;

  if (info != expected_info) {
    ok = false;
    Number got(info, field_width);
    if (expected_info != 0) {
      print(out, " ******* XERBLA WAS CALLED WITH INFO = %s INSTEAD OF %s *******\n", got.text,
            Number(expected_info, 2).text);
    } else {
      print(out, " ******* XERBLA WAS CALLED WITH INFO = %s *******\n", got.text);
    }
  }
  if (trimmed(srname) != trimmed(expected_name.text())) {
    ok = false;
    print(out, " ******* XERBLA WAS CALLED WITH SRNAME = %6.*s INSTEAD OF %.6s *******\n",
          static_cast<int>(min(std::ssize(srname), field_width)), srname.data(), expected_name.data());
  }
  store_fields("VORNTESTBLASENV", {unit, expected_info, ok ? 1 : 0, 1});
}

}  // namespace

void xerbla(std::string_view srname, Index info) {
  Record mode("VORNTESTING");
  if (mode[0] == ' ') {
    print(Stream::output, " ** VORN error: on entry to %.*s parameter number %s had an illegal value\n",
          static_cast<int>(srname.size()), srname.data(), Number(info, 2).text);
    platform::exit_failing();
  }
  if (mode.text().starts_with("BLAS")) {
    check_for_blas_harness(srname, info);
  } else if (mode.text().starts_with("LAPACK")) {
    vornputenv("VORNTESTLAPACKENVSRNAME", srname);
    store_fields("VORNTESTLAPACKENVINFO", {info});
  }
}

}  // namespace vorn::frame::entry
