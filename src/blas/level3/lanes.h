// Independent sums side by side: the arithmetic of the diagonal kernels.
#pragma once

#include <algorithm>

#include "frame/interleave.h"

namespace vorn::blas::level3 {

/// For `shuffle`: the even (0) or odd (1) lanes of two vectors.
template <int Parity>
constexpr int every_other_lane(int i) {
  return 2 * i + Parity;
}

/// `count` elements that undergo the same operations, each with the rounding of scalar code. Complex ones
/// keep their real parts apart from their imaginary parts, so that a product needs no shuffle. The vectors
/// are full registers, or `Width` reals where fewer elements would leave most lanes idle.
template <Scalar T, class Isa, int Vectors, int Width = Isa::vector_bytes / sizeof(RealOf<T>)>
struct Lanes {
  using Element = T;
  using R = RealOf<T>;
  using V = Vec<R, Isa, Width>;
  using Narrow = Vec<R, Isa, std::min<int>(Width, 16 / sizeof(R))>;
  static constexpr int parts = reals_in<T>;
  static constexpr int count = Vectors * V::lanes;

  V v[parts * Vectors];

  VORN_INLINE static Lanes generate(const auto& vector) {
    Lanes result;
    unrolled<parts * Vectors>([&](auto i) VORN_INLINE_LAMBDA { result.v[i] = vector(i); });
    return result;
  }
  VORN_INLINE static Lanes zero() {
    return generate([](int) VORN_INLINE_LAMBDA { return V::zero(); });
  }

  VORN_INLINE static Lanes load(const T* from) {
    return generate([&](auto i) VORN_INLINE_LAMBDA {
      const R* first = as_reals(from + i % Vectors * V::lanes);
      if constexpr (!is_complex<T>) return V::load(first);
      return shuffle<every_other_lane<i / Vectors>>(V::load(first), V::load(first + V::lanes));
    });
  }
  VORN_INLINE void store(T* to) const {
    unrolled<parts * Vectors>([&](auto i) VORN_INLINE_LAMBDA {
      V vector = v[i];
      if constexpr (is_complex<T>) vector = interleave<i % 2, V::lanes>(v[i / 2], v[Vectors + i / 2]);
      vector.store(as_reals(to) + i * V::lanes);
    });
  }

  R* reals() { return reinterpret_cast<R*>(v); }
  const R* reals() const { return reinterpret_cast<const R*>(v); }

  VORN_INLINE T operator[](Index lane) const {
    if constexpr (is_complex<T>) {
      return {reals()[lane], reals()[count + lane]};
    } else {
      return reals()[lane];
    }
  }
  VORN_INLINE void set(Index lane, T x) {
    reals()[lane] = real(x);
    if constexpr (is_complex<T>) reals()[count + lane] = x.im;
  }

  VORN_INLINE friend Lanes operator-(const Lanes& a) {
    return generate([&](int i) VORN_INLINE_LAMBDA { return -a.v[i]; });
  }
  VORN_INLINE friend Lanes operator+(const Lanes& a, const Lanes& b) {
    return generate([&](int i) VORN_INLINE_LAMBDA { return a.v[i] + b.v[i]; });
  }
  VORN_INLINE friend Lanes operator*(const Lanes& a, T factor) {
    return generate([&](auto i) VORN_INLINE_LAMBDA { return a.template times<i>(factor); });
  }
  VORN_INLINE void add_product(const Lanes& a, T factor) {
    unrolled<Vectors>([&](auto i) VORN_INLINE_LAMBDA {
      v[i] += a.template times<i>(factor);
      if constexpr (is_complex<T>) v[Vectors + i] += a.template times<Vectors + i>(factor);
    });
  }
  /// Real only: the bits of adding the product by -factor.
  VORN_INLINE void subtract_product(const Lanes& a, T factor) requires(!is_complex<T>) {
    unrolled<Vectors>([&](auto i) VORN_INLINE_LAMBDA { v[i] -= a.template times<i>(factor); });
  }

 private:
  /// Vector I of the product.
  template <int I>
  VORN_INLINE V times(T factor) const {
    if constexpr (!is_complex<T>) {
      return v[I] * factor;
    } else if constexpr (I < Vectors) {
      return v[I] * factor.re - v[I + Vectors] * factor.im;
    } else {
      return v[I - Vectors] * factor.im + v[I] * factor.re;
    }
  }
};

/// One or two double-complex elements as they lie, each real part beside its imaginary part, which undergo
/// the operations of `Lanes` with the same rounding: the real part of a product is a·c - b·d and the
/// imaginary part b·c + a·d, added in either order. A lone element takes half the arithmetic that its vector
/// of real parts and vector of imaginary parts would.
template <class Isa, int Count>
struct Pairs {
  using Element = Complex64;
  using V = Vec<double, Isa, 2 * Count>;
  static constexpr int count = Count;
  static_assert(sizeof(V) <= Isa::vector_bytes);

  V v;

  VORN_INLINE static Pairs zero() { return {V::zero()}; }

  VORN_INLINE friend Pairs operator-(const Pairs& a) { return {-a.v}; }
  VORN_INLINE friend Pairs operator+(const Pairs& a, const Pairs& b) { return {a.v + b.v}; }
  VORN_INLINE friend Pairs operator*(const Pairs& a, Complex64 factor) {
    return {sub_add(a.v * V::splat(factor.re), swap_pairs(a.v) * V::splat(factor.im))};
  }
  VORN_INLINE void add_product(const Pairs& a, Complex64 factor) { v = v + (a * factor).v; }
};

}  // namespace vorn::blas::level3
