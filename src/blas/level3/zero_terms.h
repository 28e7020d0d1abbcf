// The sums of the real product from the right by a symmetric A taken with every term, and mended where a
// zero factor's term can have changed them.
#pragma once

#include "frame/simd.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// Whether a sum taken with the terms of zero factors too may differ from the one that skips them. By a
/// finite B such a term is a zero, which leaves any other sum as it is, and a sum of zero turns to the same
/// value whatever its sign at the next term that is not zero: so the two differ only where they end in zero,
/// or where an infinity or NaN of B made such a term NaN, which no later term undoes.
template <Real T>
VORN_INLINE bool may_differ(T sum) {
  return sum == T(0) || sum != sum;
}

/// Whether any lane of `sum` may so differ.
template <Simd V>
VORN_INLINE bool may_differ(V sum) {
  if constexpr (sizeof sum.raw >= 16) {
    return any_lane((sum.raw == 0) | (sum.raw != sum.raw));
  } else {
    bool any = false;
    for (int l = 0; l < V::lanes; ++l) any |= may_differ(sum[l]);
    return any;
  }
}

/// `sum`, each lane l that may so differ replaced by `again(l)`.
template <Simd V, class Again>
VORN_INLINE V mended(V sum, const Again& again) {
  if (!may_differ(sum)) [[likely]]
    return sum;
  return V::generate([&](int l) VORN_INLINE_LAMBDA {
    const auto value = sum[l];
    return may_differ(value) ? again(l) : value;
  });
}

/// A sum as the product by the square makes it: beta·c (+0 for a beta of zero, c unread), then for each
/// step k in order whose factor `factors[k · stride]` is not zero, the product of that and `b[k · ldb]`
/// added, fused where the instruction set fuses.
template <Real T, class Isa>
[[gnu::noinline]] T skipping_zeros(T beta, const T& c, const T* factors, Index stride, const T* b, Index ldb,
                                   Index order) {
  using S = Vec<T, Isa, 1>;
  S sum = beta == T(0) ? S::zero() : S::splat(beta) * S::splat(c);
  for (Index k = 0; k < order; ++k)
    if (const T factor = factors[k * stride]; factor != T(0))
      sum = mul_add(S::splat(factor), S::splat(b[k * ldb]), sum);
  return sum[0];
}

}  // namespace vorn::blas::level3
