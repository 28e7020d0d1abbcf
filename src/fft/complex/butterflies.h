// The forward transforms of short lengths, on vectors: x[s] becomes the sum of x[t]·exp(-2πi·s·t/radix).
// The grouping of every sum is part of the results, and nothing is fused.
#pragma once

#include <array>
#include <numbers>

#include "fft/complex/lanes.h"

namespace vorn::fft::butterfly {

/// The angle of k/n turns, in a precision that lets its cosine and sine be rounded once.
constexpr long double angle(int k, int n) { return 2 * std::numbers::pi_v<long double> * k / n; }

/// cos(2π·k/n) and sin(2π·k/n) in the precision of V. The compiler folds them.
template <Simd V, int N, int K>
inline const auto cosine = typename V::Element(__builtin_cosl(angle(K, N)));
template <Simd V, int N, int K>
inline const auto sine = typename V::Element(__builtin_sinl(angle(K, N)));

/// a + b and a - b.
template <Simd V>
struct Fold {
  V sum, difference;
};

template <Simd V>
VORN_INLINE Fold<V> fold(V a, V b) {
  return {a + b, a - b};
}

/// Outputs s and radix - s, from their cosine and sine sums.
template <Simd V, int Radix>
VORN_INLINE void set_mirrored(V (&x)[Radix], int s, V cosines, V sines) {
  V across = turned(sines);
  x[s] = cosines + across;
  x[Radix - s] = cosines - across;
}

struct Two {
  static constexpr int radix = 2;

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[2]) const {
    auto [sum, difference] = fold(x[0], x[1]);
    x[0] = sum;
    x[1] = difference;
  }
};

struct Four {
  static constexpr int radix = 4;

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[4]) const {
    Fold<V> even = fold(x[0], x[2]), odd = fold(x[1], x[3]);
    x[0] = even.sum + odd.sum;
    x[2] = even.sum - odd.sum;
    set_mirrored(x, 1, even.difference, odd.difference);
  }
};

/// Multiplies x[t] by exp(-2πi·t/8).
template <Simd V>
VORN_INLINE void rotate_by_eighths(V (&x)[4]) {
  x[1] = cosine<V, 8, 1> * (turned(x[1]) + x[1]);
  x[2] = turned(x[2]);
  x[3] = cosine<V, 8, 1> * (turned(x[3]) - x[3]);
}

struct Eight {
  static constexpr int radix = 8;

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[8]) const {
    V even[] = {x[0], x[2], x[4], x[6]}, odd[] = {x[1], x[3], x[5], x[7]};
    Four{}(even);
    Four{}(odd);
    rotate_by_eighths(odd);
    unrolled<4>([&](int s) VORN_INLINE_LAMBDA {
      x[s] = even[s] + odd[s];
      x[s + 4] = even[s] - odd[s];
    });
  }
};

/// Folds t with t + 4, and rotates each difference on its own before the transforms of length 4.
struct EightRotationsFirst {
  static constexpr int radix = 8;

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[8]) const {
    V sums[4], differences[4];
    unrolled<4>([&](int t) VORN_INLINE_LAMBDA {
      sums[t] = x[t] + x[t + 4];
      differences[t] = x[t] - x[t + 4];
    });
    rotate_by_eighths(differences);
    Four{}(sums);
    Four{}(differences);
    unrolled<4>([&](int s) VORN_INLINE_LAMBDA {
      x[2 * s] = sums[s];
      x[2 * s + 1] = differences[s];
    });
  }
};

/// Folds t with 16 - t and then with 8 - t, which leaves 24 real products.
struct Sixteen {
  static constexpr int radix = 16;
  bool chained = false;  ///< outputs 0 and 8 take the two sums of odd inputs one by one

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[16]) const {
    (*this)(x, [&](int s, V y) VORN_INLINE_LAMBDA { x[s] = y; });
  }

  /// The same, but each output s goes to `put(s, output)` as soon as it is made, which frees its register.
  template <Simd V, class Put>
  VORN_INLINE void operator()(const V (&x)[16], Put put) const {
    const auto h = cosine<V, 8, 1>, c = cosine<V, 16, 1>, s = sine<V, 16, 1>;
    auto mirrored = [&](int k, V cosines, V sines) VORN_INLINE_LAMBDA {
      V across = turned(sines);
      put(k, cosines + across);
      put(16 - k, cosines - across);
    };
    V a[8], d[8];
    unrolled<8>([&](int t) VORN_INLINE_LAMBDA {
      V mirror = x[t == 0 ? 8 : 16 - t];
      a[t] = x[t] + mirror;
      d[t] = x[t] - mirror;
    });
    Fold<V> a0 = fold(a[0], a[4]), a1 = fold(a[1], a[7]), a2 = fold(a[2], a[6]), a3 = fold(a[3], a[5]);
    Fold<V> d1 = fold(d[1], d[7]), d2 = fold(d[2], d[6]), d3 = fold(d[3], d[5]);

    Fold<V> even = fold(a0.sum, a2.sum), odd = fold(a1.sum, a3.sum),
            skew = fold(d1.difference, d3.difference);
    put(0, chained ? even.sum + a1.sum + a3.sum : even.sum + odd.sum);
    put(8, chained ? even.sum - a1.sum - a3.sum : even.sum - odd.sum);
    mirrored(4, even.difference, skew.difference);
    Fold<V> cos2 = fold(a0.difference, h * odd.difference), sin2 = fold(h * skew.sum, d2.difference);
    mirrored(2, cos2.sum, sin2.sum);
    mirrored(6, cos2.difference, sin2.difference);

    Fold<V> p = fold(d[0], h * a2.difference), q = fold(d[4], h * d2.sum);
    Fold<V> cos1 = fold(p.sum, c * a1.difference + s * a3.difference);
    Fold<V> sin1 = fold(s * d1.sum + c * d3.sum, q.sum);
    mirrored(1, cos1.sum, sin1.sum);
    mirrored(7, cos1.difference, sin1.difference);
    Fold<V> cos3 = fold(p.difference, s * a1.difference - c * a3.difference);
    Fold<V> sin3 = fold(c * d1.sum - s * d3.sum, q.difference);
    mirrored(3, cos3.sum, sin3.difference);
    mirrored(5, cos3.difference, sin3.sum);
  }
};

/// An odd radix from the sums and differences of inputs t and radix - t, each sum taken from left to right.
template <int Radix>
struct Paired {
  static constexpr int radix = Radix, half = Radix / 2;

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[Radix]) const {
    V first = x[0];
    Fold<V> pairs[half];
    unrolled<half>([&](int t) VORN_INLINE_LAMBDA {
      pairs[t] = fold(x[t + 1], x[Radix - 1 - t]);
      x[0] += pairs[t].sum;
    });
    unrolled<half>([&](auto before) VORN_INLINE_LAMBDA {
      constexpr int s = before + 1;
      V cosines = first + cosine<V, Radix, s> * pairs[0].sum, sines = sine<V, Radix, s> * pairs[0].difference;
      unrolled<half - 1>([&](auto t) VORN_INLINE_LAMBDA {
        cosines += cosine<V, Radix, s*(t + 2) % Radix> * pairs[t + 1].sum;
        sines += sine<V, Radix, s*(t + 2) % Radix> * pairs[t + 1].difference;
      });
      set_mirrored(x, s, cosines, sines);
    });
  }
};

/// `Paired<3>`, but for output 0, which takes the inputs one by one.
struct ChainedThree {
  static constexpr int radix = 3;

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[3]) const {
    V total = x[0] + x[1] + x[2];
    Paired<3>{}(x);
    x[0] = total;
  }
};

/// An odd radix as the product with its matrix, from left to right.
template <int Radix>
struct ByMatrix {
  static constexpr int radix = Radix;

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[Radix]) const {
    std::array in = std::to_array(x);
    unrolled<Radix - 1>([&](int t) VORN_INLINE_LAMBDA { x[0] += in[t + 1]; });
    unrolled<Radix - 1>([&](auto s) VORN_INLINE_LAMBDA {
      x[s + 1] = in[0];
      unrolled<Radix - 1>([&](auto t) VORN_INLINE_LAMBDA {
        constexpr int k = (decltype(s){} + 1) * (t + 1) % Radix;
        x[s + 1] += in[t + 1] * Multiplier<V>::splat(cosine<V, Radix, k>, -sine<V, Radix, k>);
      });
    });
  }
};

/// The matrix of radix 3, times a scale.
template <Real R>
struct ScaledThree {
  static constexpr int radix = 3;
  R scale;

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[3]) const {
    auto root = Multiplier<V>::splat(scale * cosine<V, 3, 1>, scale * -sine<V, 3, 1>);
    Multiplier<V> conjugate{root.re, -root.im};
    V a = scale * x[0], b = x[1], c = x[2];
    x[0] = a + scale * (b + c);
    x[1] = a + b * root + c * conjugate;
    x[2] = a + b * conjugate + c * root;
  }
};

/// How else than `Paired` the terms of radix 5 are grouped.
enum class Grouping {
  products_first,  ///< x[0] joins the sum of the two cosine terms
  chained,         ///< x[0], the cosine terms and the sine terms, one by one
  alternating,     ///< cosine and sine terms by turns, and then x[0]
};

template <Grouping How>
struct Five {
  static constexpr int radix = 5;

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[5]) const {
    using enum Grouping;
    V first = x[0];
    Fold<V> outer = fold(x[1], x[4]), inner = fold(x[2], x[3]);
    x[0] = How == alternating ? outer.sum + inner.sum + first : first + outer.sum + inner.sum;
    V outer_turned = turned(outer.difference), inner_turned = turned(inner.difference);
    unrolled<2>([&](auto before) VORN_INLINE_LAMBDA {
      constexpr int s = before + 1;
      V c1 = cosine<V, 5, s> * outer.sum, c2 = cosine<V, 5, 2 * s> * inner.sum;
      V s1 = sine<V, 5, s> * outer_turned, s2 = sine<V, 5, 2 * s> * inner_turned;
      V cosines = How == products_first ? c1 + c2 + first : first + c1 + c2;
      if constexpr (How == alternating) {
        x[s] = c1 + s1 + c2 + s2 + first;
        x[5 - s] = c1 - s1 + c2 - s2 + first;
      } else if constexpr (How == chained) {
        x[s] = cosines + s1 + s2;
        x[5 - s] = cosines - s1 - s2;
      } else {
        x[s] = cosines + (s1 + s2);
        x[5 - s] = cosines - (s1 + s2);
      }
    });
  }
};

/// Rader's method: with the inputs in the order of the powers of 2, a cyclic convolution of length 12, done
/// as 3 by 4. Its multipliers are parts of B(m), the 12-point transform of the roots in that order, over 12.
struct Thirteen {
  static constexpr int radix = 13;
  bool lopsided = false;  ///< one sum is grouped differently in the imaginary parts

  template <Simd V>
  VORN_INLINE void operator()(V (&x)[13]) const {
    using R = typename V::Element;
    const R half = 0.5, half_root3 = sine<V, 3, 1>;
    Fold<V> p1 = fold(x[3], x[9]), p12 = fold(x[10], x[4]);
    Fold<V> a2 = fold(x[7], x[2]), a6 = fold(x[11], x[6]), a5 = fold(x[8], x[5]);
    Fold<V> e = fold(a6.sum, a2.sum), f = fold(a6.difference, a2.difference);
    Fold<V> totals = fold(x[1] + p1.sum, x[12] + p12.sum), d = fold(p1.difference, p12.difference);
    Fold<V> h = fold(x[1] - half * p1.sum, x[12] - half * p12.sum);

    Fold<V> all = fold(totals.sum, e.sum + a5.sum);
    Terms<V> cos = cosine_terms(x[0], all, fold(d.sum, f.difference), fold(h.sum, a5.sum - half * e.sum));
    Terms<V> sin = sine_terms(totals.difference, f.sum + a5.difference,
                              fold(half_root3 * d.difference, a5.difference - half * f.sum),
                              fold(h.difference, half_root3 * e.difference));

    auto set = [&](int plus, int minus, V a, V b) VORN_INLINE_LAMBDA {
      x[plus] = a + b;
      x[minus] = a - b;
    };
    x[0] += all.sum;
    set(1, 12, cos.of_1, sin.of_1);
    set(8, 5, cos.of_8, sin.of_8);
    set(2, 7, cos.a_mean + sin.a_mean, cos.a_spread + sin.a_spread);
    set(11, 6, cos.a_mean - sin.a_mean, cos.a_spread - sin.a_spread);
    set(4, 10, cos.b_mean + sin.b_mean, cos.b_spread + sin.b_spread);
    set(9, 3, cos.b_mean - sin.b_mean, cos.b_spread - sin.b_spread);
  }

 private:
  /// The cosine sums, or the turned sine sums, of outputs 1 and 8; and as a mean and a spread, those of 2 and
  /// 7 (a) and of 4 and 10 (b).
  template <Simd V>
  struct Terms {
    V of_1, of_8, a_mean, a_spread, b_mean, b_spread;
  };

  template <Simd V>
  VORN_INLINE Terms<V> cosine_terms(V first, Fold<V> all, Fold<V> d, Fold<V> h) const {
    using R = typename V::Element;
    constexpr double b2_re = 0.25826039031174486, b2_im_root3 = 0.2659662492148373;
    constexpr double b4_re = 0.07590298603719386, b4_im_root3 = 0.5035370328637666;
    constexpr double b2_re_3_halves = 0.3873905854676173, b4_re_3_halves = 0.1138544790557908;
    constexpr double b0 = 1.0 / 12, b6 = 0.3004626062886658;
    V u0 = first - R(b0) * all.sum, u5 = R(b6) * all.difference;
    V u1 = R(b4_im_root3 / 2) * d.sum + R(b4_re) * h.sum;
    V u2 = R(b4_re_3_halves) * d.sum - R(b4_im_root3) * h.sum;
    V u3 = R(b2_re_3_halves) * d.difference + R(b2_im_root3) * h.difference;
    V u4 = R(b2_re) * h.difference - R(b2_im_root3 / 2) * d.difference;
    V v1 = u4 + u4 + u5;
    if (lopsided) v1 = alternate(v1, u4 + u5 + u4);
    Fold<V> ends = fold(u1 + u1 + u0, v1), means = fold(u0 - u1, u5 - u4);
    return {ends.sum, ends.difference, means.difference, u3 - u2, means.sum, u3 + u2};
  }

  template <Simd V>
  VORN_INLINE static Terms<V> sine_terms(V even_powers, V odd_powers, Fold<V> d, Fold<V> h) {
    using R = typename V::Element;
    constexpr R b1_re = R(0.2562476715829366), b1_im = R(0.15689139105158462);
    constexpr R b3_re_twice = R(0.5751407294740031), b3_im_twice = R(0.1741386011521359);
    constexpr R b5_re = R(0.30023863596633266), b5_im = R(0.01159910560576829);
    constexpr R root3 = std::numbers::sqrt3_v<R>;
    Fold<V> n = fold(b1_re * h.difference - b1_im * d.sum, b5_im * d.difference + b5_re * h.sum);
    Fold<V> m = fold(b1_re * d.sum + b1_im * h.difference, b5_im * h.sum - b5_re * d.difference);
    V o1 = b3_re_twice * even_powers + b3_im_twice * odd_powers;
    V o2 = b3_re_twice * odd_powers - b3_im_twice * even_powers;
    return {turned(m.difference + m.difference - o2),
            turned(n.difference + n.difference - o1),
            turned(root3 * m.sum),
            turned(n.difference + o1),
            turned(o2 + m.difference),
            turned(root3 * n.sum)};
  }
};

}  // namespace vorn::fft::butterfly
