// The arithmetic in which the tables' workspace formulas are evaluated.
#pragma once

#include <compare>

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

/// The length that a workspace query has left in the first element of an array.
constexpr Size queried(Index answer) { return answer; }

template <Scalar T>
Size queried(T answer) {
  using R = RealOf<T>;
  constexpr R exact_up_to = Index{1} << std::numeric_limits<R>::digits;
  R length = real(answer);
  if (!(length >= 1)) return 0;
  // The routine may have rounded such a length down, and would then reject its own answer.
  if (length >= exact_up_to) length = std::nextafter(length, std::numeric_limits<R>::infinity());
  return length < static_cast<R>(Size::too_large) ? static_cast<Index>(length) : Size::too_large;
}

}  // namespace vorn::capi
