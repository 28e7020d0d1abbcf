// Double-double arithmetic in the lanes of a vector. Include it only where `vorn_kernels` compiles.
//
// Every step is one rounded operation, and their order is what makes the error terms exact. An infinity that
// enters a sum leaves it as a NaN.
#pragma once

#include "frame/simd.h"

namespace vorn::xblas {

/// The unevaluated sum head + tail.
template <Simd V>
struct DoubleDouble {
  V head, tail;
};

/// a + b, rounded, and the error of that.
template <Simd V>
DoubleDouble<V> two_sum(V a, V b) {
  V sum = a + b, from_b = sum - a;
  return {sum, (a - (sum - from_b)) + (b - from_b)};
}

/// The same where a is 0 or no smaller than b.
template <Simd V>
DoubleDouble<V> fast_two_sum(V a, V b) {
  V sum = a + b;
  return {sum, b - (sum - a)};
}

/// Two halves of at most 26 bits each. It overflows from about 2^997.
template <Simd V>
DoubleDouble<V> split(V v) {
  constexpr double splitter = 0x1p27 + 1;
  V spread = v * splitter, high = spread - (spread - v);
  return {high, v - high};
}

/// The mask of the lanes that are too large to split.
template <Simd V>
auto is_huge(V v) {
  return (v.raw > -v.raw ? v.raw : -v.raw) > 0x1p996;
}

/// u·v, rounded, and the error of that. While the error is found, a factor is scaled by a power of two if it
/// is huge, or if the product is: that of the high halves may be the larger.
template <Simd V>
DoubleDouble<V> two_prod(V u, V v) {
  constexpr double shrink = 0x1p-28, restore = 0x1p28;
  auto where = [](auto mask, double factor) { return V{mask ? V::splat(factor).raw : V::splat(1).raw}; };
  const V product = u * v;
  const auto scales_u = is_huge(u), scales_v = is_huge(v) | is_huge(product);
  V safe_u = u * where(scales_u, shrink), safe_v = v * where(scales_v, shrink);
  auto [u_high, u_low] = split(safe_u);
  auto [v_high, v_low] = split(safe_v);
  V error = (((u_high * v_high - safe_u * safe_v) + u_low * v_high) + u_high * v_low) + u_low * v_low;
  return {product, error * where(scales_u, restore) * where(scales_v, restore)};
}

template <Simd V>
DoubleDouble<V> operator+(DoubleDouble<V> a, DoubleDouble<V> b) {
  auto heads = two_sum(a.head, b.head), tails = two_sum(a.tail, b.tail);
  auto leading = fast_two_sum(heads.head, heads.tail + tails.head);
  return fast_two_sum(leading.head, tails.tail + leading.tail);
}

template <Simd V>
DoubleDouble<V> operator-(DoubleDouble<V> a, DoubleDouble<V> b) {
  return a + DoubleDouble<V>{-b.head, -b.tail};
}

/// Only the product with the head is formed exactly.
template <Simd V>
DoubleDouble<V> operator*(DoubleDouble<V> a, V b) {
  auto exact = two_prod(b, a.head);
  auto leading = fast_two_sum(exact.head, a.tail * b);
  return fast_two_sum(leading.head, exact.tail + leading.tail);
}

}  // namespace vorn::xblas
