// Argument checks and their reports.
#pragma once

#include <initializer_list>
#include <string_view>

#include "frame/scalar.h"

namespace vorn {

struct Check {
  Index position;
  bool illegal;
};

/// The position in the first check that fails, or 0.
[[gnu::always_inline]] constexpr Index first_illegal(std::initializer_list<Check> checks) {
#pragma GCC unroll 32
  for (Check check : checks)
    if (check.illegal) return check.position;
  return 0;
}

/// Reports an illegal argument through `xerbla_`, which may be the program's own, under `name` as it stands.
[[gnu::cold]] void report(std::string_view name, Index position);

/// Reports under the precision letter and `stem`, padded with blanks to six characters.
[[gnu::cold]] void report(char precision, std::string_view stem, Index position);

template <Scalar T>
void report(std::string_view stem, Index position) {
  report(precision_letter<T>, stem, position);
}

/// The same for a routine that also answers through INFO.
template <Scalar T>
void report(std::string_view stem, Index position, Index& info) {
  info = -position;
  report<T>(stem, position);
}

}  // namespace vorn
