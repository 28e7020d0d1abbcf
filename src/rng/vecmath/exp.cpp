// e^x = 2^m·2^(j/32)·e^r, where x = (32m + j)·(ln 2)/32 + r.

#include <array>

#include "rng/vecmath/lanes.h"
#include "rng/vecmath/quad.h"
#include "rng/vecmath/vecmath.h"

namespace vorn::rng::kernel {
namespace {

constexpr int steps = 32;

template <Real T>
constexpr std::array<T, steps> powers_of_two = [] {
  std::array<T, steps> table;
  for (int j = 0; j < steps; ++j) table[j] = T(quad::exp(quad::log(2) * j / steps));
  return table;
}();

/// (ln 2)/32 is `step_high - step_low`, the first so short that its multiples are exact.
template <Real T>
struct Constants {
  T steps_per_unit, step_high, step_low, clamp, c3, c4, c5, c6;
};

template <Real T>
constexpr Constants<T> constants = {
    46.16624130844683,   0.021660849335603416, -5.689487495325456e-11, 65536,
    0.16666666666526087, 0.04166666666622608,  0.008333367984342196,   0.001388894908637772};
template <>
constexpr Constants<float> constants<float> = {46.16624069213867f,
                                               0.02165985107421875f,
                                               -9.983182280848268e-07f,
                                               8192,
                                               0.1666666716337204f,
                                               0.0416666679084301f,
                                               0,
                                               0};

template <Real T, class Isa>
struct Exponential {
  using L = Lanes<T, Isa>;
  using V = typename L::V;
  static constexpr Constants<T> k = constants<T>;

  /// e^(a + b) - 1
  VORN_INLINE static V series(V a, V b) {
    V r = a + b, r2 = r * r;
    if constexpr (is_single<T>) {
      return a + ((b + (k.c4 * r + k.c3) * (r2 * r)) + r2 * T(0.5));
    } else {
      return ((k.c3 * r + 0.5) * r2 + r) + ((k.c6 * r + k.c5) * r + k.c4) * (r2 * r2);
    }
  }

  /// 2^m, made from its exponent field alone: 0 or infinity beyond the normal range.
  VORN_INLINE static V power_of_two(V m) {
    V field = m + T(L::bias), infinite = L::splat(2 * L::bias + 1);
    field = field < 0 ? V{} : field;
    field = field > infinite ? infinite : field;
    return L::real(L::on_bits(field + L::rounder, [](auto b) { return b << L::fraction_bits; }));
  }

  /// The clamps let a NaN through, and the infinities need no case of their own.
  VORN_INLINE static V of(V x) {
    x = x < -k.clamp ? L::splat(-k.clamp) : x;
    V t = x * k.steps_per_unit;
    V rounded = (t > k.clamp ? L::splat(k.clamp) : t) + L::rounder;
    V n = rounded - L::rounder;
    V m = L::nearest_integer((n - T(steps - 1) / 2) * (T(1) / steps));
    V base =
        L::generate([&](int i) VORN_INLINE_LAMBDA { return powers_of_two<T>[L::bits(rounded)[i] % steps]; });
    V y = series(x - n * k.step_high, n * k.step_low) * base + base;
    if constexpr (is_single<T>) {
      // Single precision uses the last sliver of its range, where 2^m alone overflows.
      y = m > T(L::bias) ? y + y : y;
      m = m > T(L::bias) ? m - 1 : m;
    }
    return y * power_of_two(m);
  }
};

}  // namespace

template <Real T, class Isa>
void vexp(Index n, const T* x, T* y) {
  Lanes<T, Isa>::map(n, x, y, [](auto v) VORN_INLINE_LAMBDA { return Exponential<T, Isa>::of(v); });
}
VORN_INSTANTIATE_REAL(vexp, Target);

}  // namespace vorn::rng::kernel
