// The C entry of xSYCONV, whose list lacks the array E.
#pragma once

#include "capi/border.h"
#include "capi/formulas.h"
#include "f77/indefinite.h"

namespace vorn::capi::entry {

/// E holds the off-diagonal elements of the 2×2 pivots. Without it, converting would lose them and reverting
/// would invent them, so a factor that has such a pivot is refused and left as it is.
template <Scalar T>
void syconv(char uplo, char way, Index n, T* a, Index lda, const Index* ipiv, Index& info) {
  constexpr Index ipiv_position = 6;
  constexpr Index e_position = 7;
  const bool routine_accepts = is(uplo, "UL") && is(way, "CR") && n >= 0 && lda >= vorn::max(1, n);
  if (routine_accepts && std::any_of(ipiv, ipiv + n, [](Index pivot) { return pivot < 0; }))
    return report<T>("SYCONV", ipiv_position, info);
  Workspace<T> e(count(n));
  if (!e) return report<T>("SYCONV", e_position, info);
  f77::syconv(uplo, way, n, a, lda, ipiv, e.data(), info);
}

}  // namespace vorn::capi::entry
