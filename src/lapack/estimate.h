// What error bounds are made of: maxima that keep a NaN, and the norm estimator.
#pragma once

#include <array>

#include "f77/norms.h"
#include "frame/scalar.h"

namespace vorn::lapack {

/// The larger of the two, or a NaN if either is one: an error measure must not forget it.
template <Real R>
R max_keeping_nan(R a, R b) {
  return b > a || std::isnan(b) ? b : a;
}

/// The largest `value(i)` for i < n, or 0; a NaN if one of them is.
template <class Value>
auto largest(Index n, Value value) {
  decltype(value(0)) result = 0;
  // A branch that is seldom taken keeps the iterations from waiting for each other.
  for (Index i = 0; i < n; ++i)
    if (auto next = value(i); !(next <= result)) [[unlikely]]
      result = max_keeping_nan(result, next);
  return result;
}

/// An estimate of ‖M‖₁ for a matrix of order n. `apply()` must replace x by M·x, and `apply_adjoint()` by
/// Mᴴ·x. x, v and, for real elements only, `signs` are scratch vectors of length n.
template <Scalar T, class Apply, class ApplyAdjoint>
RealOf<T> estimate_norm(Index n, T* x, T* v, [[maybe_unused]] Index* signs, Apply apply,
                        ApplyAdjoint apply_adjoint) {
  constexpr Index finished = 0, wants_product = 1;
  RealOf<T> estimate = 0;
  Index request = finished;
  std::array<Index, 3> state{};
  while (true) {
    if constexpr (is_complex<T>) {
      f77::lacn2(n, v, x, estimate, request, state.data());
    } else {
      f77::lacn2(n, v, x, signs, estimate, request, state.data());
    }
    if (request == finished) return estimate;
    request == wants_product ? apply() : apply_adjoint();
  }
}

}  // namespace vorn::lapack
