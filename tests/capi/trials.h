// A sanitizer does not see inside the Fortran, so the C entries that supply workspace are generated a second
// time into this namespace, where `Workspace` lies between guard words.
#pragma once

#include <bitset>
#include <span>

#include "capi/arguments.h"
#include "capi/border.h"
#include "capi/formulas.h"
#include "support/arrays.h"

namespace vorn::capi::guarded {

using test::Arguments;

template <class T>
struct Workspace : test::Guarded<T> {
  using test::Guarded<T>::Guarded;
  explicit operator bool() const { return true; }
};

/// A selection function for any of the Schur drivers, which picks about half of the eigenvalues.
template <class First, class... Rest>
Index every_other(const First* eigenvalue, const Rest*...) {
  return static_cast<Index>(std::fmod(abs1(*eigenvalue) * 16, 2));
}

struct Trial {
  std::string_view name;
  std::bitset<64> supplied;  ///< The positions of the workspace arrays and lengths in the upper-case list.
  void (*call)(Arguments&);
  std::bitset<64> lengths;  ///< The positions of the lengths alone.
  /// The same call of the library's own C entry, where it sizes an array by a query; else null.
  void (*call_library)(Arguments&) = nullptr;
};

extern const std::span<const Trial> trials;

}  // namespace vorn::capi::guarded
