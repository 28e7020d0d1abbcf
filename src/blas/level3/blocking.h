// How the order of a triangular or symmetric matrix is cut into diagonal blocks.
#pragma once

#include <span>

#include "frame/checked.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// The indices below `order` that come before `block`, or else those that come after it.
constexpr Range outside(Range block, bool before, Index order) {
  return before ? Range{0, block.first} : Range{block.end, order};
}

/// Calls `body(i)` for each index, from the first up or from the last down.
void in_order(Range range, bool ascending, const auto& body) {
  for (Index i = 0; i < range.size(); ++i) body(ascending ? range.first + i : range.end - 1 - i);
}

/// The indices 0, ..., order - 1 in blocks of `width`, laid from the top for an upper triangle and from the
/// bottom for a lower one. The block laid last may be narrower.
struct Cut {
  Index order;
  Index width;
  Uplo uplo;

  constexpr Index count() const { return quotient_up(order, width); }

  /// Block `i`, in the order of laying.
  constexpr Range operator[](Index i) const {
    Index near = i * width, far = near + min(width, order - near);
    return uplo == Uplo::upper ? Range{near, far} : Range{order - far, order - near};
  }

  /// The blocks laid before `block`: the rows that its columns hold in the triangle besides its own.
  constexpr Range beside(Range block) const { return outside(block, uplo == Uplo::upper, order); }

  /// Calls `body(block)` for each block, from index 0 up or from the last index down.
  void sweep(bool ascending, const auto& body) const {
    in_order({0, count()}, ascending == (uplo == Uplo::upper), [&](Index i) { body((*this)[i]); });
  }
};

/// The largest diagonal block of each level of blocking, from the outermost in.
using Limits = std::span<const Index>;

/// One level: its blocks, and the levels to which it hands each diagonal block.
struct Level {
  Cut cut;
  Limits below;
};

/// Whether an order is small enough to pass all the levels whole.
constexpr bool reaches_base(Limits limits, Index order) { return limits.empty() || order <= limits.back(); }

/// The outermost level whose limit `order` exceeds. It makes the fewest blocks that it may, nearly equal, so
/// that no product is thin.
constexpr Level cutting_level(Limits limits, Index order, Uplo uplo) {
  while (order <= limits.front()) limits = limits.subspan(1);
  return {{order, quotient_up(order, quotient_up(order, limits.front())), uplo}, limits.subspan(1)};
}

}  // namespace vorn::blas::level3
