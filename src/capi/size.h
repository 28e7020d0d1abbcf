// The arithmetic in which the tables' workspace formulas are evaluated.
#pragma once

#include <algorithm>
#include <compare>
#include <initializer_list>

#include "frame/checked.h"
#include "frame/scalar.h"

namespace vorn::capi {

using vorn::Size;

/// An integer argument in a formula. A negative one counts as 0, so that it reaches the routine, which
/// reports it, in place of making an absurd request for memory.
constexpr Size dimension(Index n) { return vorn::max(n, 0); }

/// What the C entry allocates, or passes as a length, for the value of a formula.
constexpr Index count(Size size) { return vorn::max(size.value(), 1); }

template <class... Sizes>
constexpr Size max(Size first, Sizes... rest) {
  return std::max({first, Size(rest)...});
}

template <class... Sizes>
constexpr Size min(Size first, Sizes... rest) {
  return std::min({first, Size(rest)...});
}

constexpr Size square(Size n) { return n * n; }

/// Whether one of the integers that make a routine's work is 0, so that its query's answer of 0 means that
/// it needs nothing. An answer that wrapped to 0 comes from integers none of which is 0, or is held off by
/// the floor that its row sets, the least workspace that the routine takes, which grows with them.
constexpr bool is_empty(std::initializer_list<Size> dimensions) {
  return std::ranges::find(dimensions, Size(0)) != dimensions.end();
}

/// The length that a workspace query has left in the first element of an array. A routine's answer is at
/// least 1, or 0 for an empty problem; any other answer below 1 (or one that is not a number) wrapped in
/// the routine's own arithmetic, and is too large.
constexpr Size queried(Index answer, std::initializer_list<Size> dimensions) {
  if (answer == 0 && is_empty(dimensions)) return 0;
  return answer >= 1 ? answer : Size::too_large;
}

template <Scalar T>
Size queried(T answer, std::initializer_list<Size> dimensions) {
  using R = RealOf<T>;
  constexpr R exact_up_to = Index{1} << std::numeric_limits<R>::digits;
  R length = real(answer);
  if (length == 0 && is_empty(dimensions)) return 0;
  if (!(length >= 1)) return Size::too_large;
  // The routine may have rounded such a length down, and would then reject its own answer.
  if (length >= exact_up_to) length = std::nextafter(length, std::numeric_limits<R>::infinity());
  return length < static_cast<R>(Size::too_large) ? static_cast<Index>(length) : Size::too_large;
}

}  // namespace vorn::capi
