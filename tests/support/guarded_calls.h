// Calls that must be refused, or do nothing, each run in a child with an address-space limit on small arrays
// that end at a page that may not be touched, so that a read or a write far from what the call may take
// ends the child instead of the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/guard_page.h"
#include "support/settings.h"

namespace vorn::test {

inline constexpr Index largest_index = std::numeric_limits<Index>::max(), quarter_range = Index{1} << 62;

/// The arrays of a call, each next to a guard page, filled with ones.
template <Scalar T>
struct GuardedArrays {
  static constexpr Index elements = 64;

  GuardedArrays() {
    for (Index* ones : {pivots(), integers()}) std::fill_n(ones, elements, 1);
  }

  BeforeGuardPage<T> a{elements, 1, [](Index, Index) { return T(1); }};
  BeforeGuardPage<T> b{elements, 1, [](Index, Index) { return T(1); }};
  BeforeGuardPage<T> x{elements, 1, [](Index, Index) { return T(1); }};
  BeforeGuardPage<T> work{elements, 1, [](Index, Index) { return T(1); }};
  BeforeGuardPage<RealOf<T>> reals{elements, 1, [](Index, Index) { return RealOf<T>(1); }};
  /// Words for integers.
  BeforeGuardPage<double> pivot_words{elements, 1, [](Index, Index) { return 0.0; }};
  BeforeGuardPage<double> integer_words{elements, 1, [](Index, Index) { return 0.0; }};

  Index* pivots() { return reinterpret_cast<Index*>(pivot_words.data()); }
  Index* integers() { return reinterpret_cast<Index*>(integer_words.data()); }
  /// The second workspace of a refinement: integers in real precisions, reals in complex ones.
  auto* second() {
    if constexpr (is_complex<T>)
      return reals.data() + 2;
    else
      return integers();
  }

  bool unchanged() {
    for (Index i = 0; i < elements; ++i)
      if (!(a(i, 0) == T(1)) || !(b(i, 0) == T(1)) || !(x(i, 0) == T(1)) || pivots()[i] != 1) return false;
    return true;
  }
};

/// A call, the report that it makes (none for a call with nothing to do) and the INFO that it returns.
template <Scalar T>
struct GuardedCase {
  std::string what;
  std::function<void(GuardedArrays<T>&, Index&)> call;
  Report expected;
};

template <Scalar T>
void expect_guarded(const std::vector<GuardedCase<T>>& cases) {
  for (const GuardedCase<T>& each : cases) {
    EXPECT_EQ(limited_child([&] {
                GuardedArrays<T> arrays;
                Index info = 1;
                const Report report = reported([&] { each.call(arrays, info); });
                return report == each.expected && info == -each.expected.position && arrays.unchanged() ? 0
                                                                                                        : 1;
              }),
              0)
        << each.what << ", expected " << each.expected;
  }
}

}  // namespace vorn::test
