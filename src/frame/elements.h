// Real and complex elements in vector registers, the two parts of a complex one in neighbouring lanes.
// Include it only where `vorn_kernels` compiles.
#pragma once

#include <array>

#include "frame/simd.h"

namespace vorn {

template <Scalar T, class Isa>
inline constexpr int per_register = Isa::vector_bytes / sizeof(T);

/// Orders of summation are laid down in groups of 16 bytes, whatever the width of the registers.
inline constexpr int group_bytes = 16;
template <Scalar T>
inline constexpr int per_group = group_bytes / sizeof(T);

/// `Count` elements side by side.
template <Scalar T, class Isa, int Count = per_register<T, Isa>>
using Elements = Vec<RealOf<T>, Isa, Count * reals_in<T>>;

template <Simd V, Scalar T>
VORN_INLINE V load(const T* from) {
  return V::load(as_reals(from));
}

template <Simd V, Scalar T>
VORN_INLINE void store(V elements, T* to) {
  elements.store(as_reals(to));
}

/// x in every place of a vector.
template <Simd V, Scalar T>
VORN_INLINE V repeated(T x) {
  if constexpr (is_complex<T>) {
    return alternate(V::splat(x.re), V::splat(x.im));
  } else {
    return V::splat(x);
  }
}

template <Scalar T, Simd V>
VORN_INLINE T first_element(V elements) {
  if constexpr (is_complex<T>) {
    return {elements[0], elements[1]};
  } else {
    return elements[0];
  }
}

/// The sum of the elements, by adding halves, as a vector of one element.
template <Scalar T, Simd V>
VORN_INLINE auto add_halves(V elements) {
  if constexpr (V::lanes == reals_in<T>) {
    return elements;
  } else {
    return add_halves<T>(half<0>(elements) + half<1>(elements));
  }
}

/// The bytes of `registers` as an array of another shape. After a `bit_cast` the compiler would keep the
/// registers in memory through the loop that fills them.
template <class Array, Simd V, std::size_t N>
VORN_INLINE Array unload(const std::array<V, N>& registers) {
  static_assert(sizeof(Array) == N * sizeof(V));
  Array array;
  auto* reals = reinterpret_cast<typename V::Element*>(array.data());
  unrolled<N>([&](int k) VORN_INLINE_LAMBDA { registers[k].store(reals + k * V::lanes); });
  return array;
}

/// A vector of pieces of `Piece` reals each, which lie `stride` reals apart.
template <Simd V, int Piece>
VORN_INLINE V load_pieces(const typename V::Element* from, Index stride) {
  if constexpr (V::lanes == Piece) {
    return V::load(from);
  } else if constexpr (Piece == 1) {
    return V::generate([&](int i) VORN_INLINE_LAMBDA { return from[i * stride]; });
  } else {
    using Half = typename V::Half;
    Half low = load_pieces<Half, Piece>(from, stride);
    Half high = load_pieces<Half, Piece>(from + Half::lanes / Piece * stride, stride);
    return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
      return V{__builtin_shufflevector(low.raw, high.raw, I...)};
    }
    (std::make_integer_sequence<int, V::lanes>{});
  }
}

/// The two reals at `x` on each pair of lanes of a register of reals in double precision.
template <Simd V>
VORN_INLINE V both_halves(const double* x) {
  static_assert(std::same_as<typename V::Element, double>);
  if constexpr (V::lanes == 4) {
    return {_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(x))};
  } else {
    return V::load(x);
  }
}

/// The signs with which a factor's imaginary part enters the two parts of a complex product.
template <Simd V, bool Conjugate>
VORN_INLINE V product_signs() {
  return V::generate([](int lane) VORN_INLINE_LAMBDA { return (lane % 2 == 0) == Conjugate ? 1 : -1; });
}

/// `factor`, or its conjugate, times each element. On a fused instruction set the products with the real part
/// of a complex factor are not rounded by themselves.
template <bool Conjugate = false, Scalar T, Simd V>
VORN_INLINE V times(T factor, V elements) {
  if constexpr (is_complex<T>) {
    V imaginary = V::splat(factor.im) * product_signs<V, Conjugate>();
    return mul_add(elements, V::splat(factor.re), swap_pairs(elements) * imaginary);
  } else {
    return factor * elements;
  }
}

/// The elements of a vector, or their conjugates, made ready to multiply those of others. Nothing is fused.
template <Scalar T, Simd V>
struct Multipliers {
  V re, im;

  VORN_INLINE Multipliers(V elements, [[maybe_unused]] bool conjugate) : re(elements), im() {
    if constexpr (is_complex<T>) {
      RealOf<T> sign = conjugate ? -1 : 1;
      re = duplicate_even(elements);
      im = duplicate_odd(elements) * alternate(V::splat(-sign), V::splat(sign));
    }
  }
  VORN_INLINE V operator*(V x) const {
    if constexpr (is_complex<T>) {
      return re * x + im * swap_pairs(x);
    } else {
      return re * x;
    }
  }
};

/// Covers the elements first, ..., end - 1 with `body(i, V{})`: full registers, then narrower ones.
template <Scalar T, class Isa, int Count = per_register<T, Isa>, class Body>
VORN_INLINE void for_each_run(Index first, Index end, Body&& body) {
  for (; first + Count <= end; first += Count) body(first, Elements<T, Isa, Count>{});
  if constexpr (Count > 1) for_each_run<T, Isa, Count / 2>(first, end, body);
}

}  // namespace vorn
