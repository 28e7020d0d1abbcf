// Sines and cosines: a reduction by multiples of π/2, and two polynomials. Single precision also works in
// doubles, with shorter polynomials.

#include "rng/vecmath/lanes.h"
#include "rng/vecmath/trig_reduce.h"
#include "rng/vecmath/vecmath.h"

namespace vorn::rng::kernel {
namespace {

/// Below this bound the multiples of the first two parts of π/2 are exact.
constexpr double large_angle = 500000;
constexpr double half_pi[] = {1.5707963267341256, 6.077100506303966e-11, 2.0222662487959506e-21};
constexpr double two_over_pi = 0.6366197723675814;

/// The coefficients of y³, y⁵, ... in the sine and of y⁴, y⁶, ... in the cosine.
struct Polynomials {
  double s[6], c[6];
};

template <Real T>
constexpr Polynomials polynomials = {
    {-0.16666666666666666, 0.00833333333333095, -0.00019841269836761127, 2.7557316103728802e-06,
     -2.5051132068021698e-08, 1.5918144304485914e-10},
    {0.041666666666666664, -0.0013888888888887398, 2.480158729876704e-05, -2.755731727234419e-07,
     2.0876146382232963e-09, -1.1382639806794487e-11}};
template <>
constexpr Polynomials polynomials<float> = {
    {-0.16666666663860844, 0.008333331876330863, -0.0001984008743595277, 2.725000151455841e-06},
    {0.041666666664325176, -0.0013888887673175665, 2.480060087811244e-05, -2.730101334317983e-07}};

template <Real T, class Isa>
struct SineCosine {
  using L = Lanes<double, Isa>;
  using V = typename L::V;
  static constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;

  /// n·π/2 + high + low
  struct Reduced {
    V n, high, low;
  };
  struct Pair {
    V sine, cosine;
  };

  /// Cody and Waite's reduction.
  VORN_INLINE static Reduced reduce(V a) {
    V turns = a * two_over_pi + 0.5, n = L::nearest_integer(turns);
    n -= L::real(L::bits(n > turns) & L::bits(L::splat(1)));
    V t = a - n * half_pi[0], r = t - n * half_pi[1];
    V d = (n * half_pi[1] - (t - r)) + n * half_pi[2];
    V high = r - d;
    return {n, high, (r - high) - d};
  }

  /// The same where some angles are large or not finite.
  [[gnu::cold, gnu::noinline]] static Reduced reduce_any(V a) {
    Reduced reduced = reduce(a < large_angle ? a : V{});
    for (int i = 0; i < L::count; ++i) {
      if (a[i] < large_angle) continue;
      ReducedAngle angle = std::isfinite(a[i]) ? vtrigreduce(T(a[i])) : ReducedAngle{a[i] - a[i], 0, 0};
      reduced.n[i] = angle.quadrant;
      reduced.high[i] = angle.high;
      reduced.low[i] = angle.low;
    }
    return reduced;
  }

  VORN_INLINE static V polynomial(const double (&k)[6], V z) {
    if constexpr (is_single<T>) return (k[3] * z + k[2]) * (z * z) + (k[1] * z + k[0]);
    return ((k[2] * z + k[1]) * z + k[0]) + ((k[5] * z + k[4]) * z + k[3]) * ((z * z) * z);
  }

  /// Of y + low, for |y| up to π/4.
  VORN_INLINE static Pair of_small(V y, V low) {
    V z = y * y, half_z = z * 0.5, w = half_z - 1;
    V odd = (z * y) * polynomial(polynomials<T>.s, z), even = (z * z) * polynomial(polynomials<T>.c, z);
    if constexpr (is_single<T>) return {odd + y, even - w};
    V error_of_w = (w + 1) - half_z;
    return {((odd - half_z * low) + low) + y, (even + (error_of_w - y * low)) - w};
  }

  /// A mask of the lanes in which the integer n has this bit set.
  VORN_INLINE static auto has_bit(V n, std::uint64_t bit) {
    return L::bits(L::real((L::bits(n + L::rounder) & bit) | L::bits(L::splat(1))) != 1);
  }

  VORN_INLINE static Pair of(V x) {
    V a = L::abs(x);
    auto [n, high, low] = any_lane(~L::bits(a < large_angle)) ? reduce_any(a) : reduce(a);
    auto [sine, cosine] = of_small(high, low);
    auto exchange = (L::bits(sine) ^ L::bits(cosine)) & has_bit(n, 1);
    return {L::real(L::bits(sine) ^ exchange ^ ((has_bit(n, 2) ^ L::bits(x)) & sign_bit)),
            L::real(L::bits(cosine) ^ exchange ^ (has_bit(n + 1, 2) & sign_bit))};
  }
};

}  // namespace

template <Real T, class Isa>
void vsincos(Index n, const T* x, T* sine, T* cosine) {
  using L = Lanes<double, Isa>;
  L::for_each_register(n, [&](Index first, Index length) VORN_INLINE_LAMBDA {
    auto both = SineCosine<T, Isa>::of(L::load(x + first, length));
    L::store(both.sine, sine + first, length);
    L::store(both.cosine, cosine + first, length);
  });
}
VORN_INSTANTIATE_REAL(vsincos, Target);

}  // namespace vorn::rng::kernel
