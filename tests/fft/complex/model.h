// Scalar models of the butterflies, each in its own order of rounding.
#pragma once

#include <array>
#include <tuple>

#include "fft/reference.h"

namespace vorn::test {

/// Each model takes the inputs of one butterfly and returns its outputs.
template <Scalar T>
struct Models {
  using R = RealOf<T>;
  using Legs = std::vector<T>;

  /// The roots of a prime that a stage takes from its table: exp(-2πi·k/p) is `table_roots[k - 1]`.
  static inline std::vector<T> table_roots;

  /// exp(-2πi·k/n): from the table for the prime of such a stage, else a constant, rounded once.
  static T w(Index k, Index n) {
    // A table of p - 1 roots answers for n = p alone. Callers pass products such as s·t, so k is
    // reduced first: k = 12, n = 7 reads entry 4. Multiples of n have no entry and fall through to
    // the constant; so does n = 1 with an empty table.
    if (n == std::ssize(table_roots) + 1 && k % n != 0) return table_roots[k % n - 1];
    return T(root(-1, k, n));
  }
  static T i(T z) { return {-z.im, z.re}; }

  static Legs two(Legs x) { return {x[0] + x[1], x[0] - x[1]}; }

  static Legs four(Legs x) {
    T a = x[0] + x[2], b = x[0] - x[2], c = x[1] + x[3], d = x[1] - x[3];
    return {a + c, b - i(d), a - c, b + i(d)};
  }

  // Multiplies by exp(-2πi/8) = h·(1 - i), adding the parts before the one product each: z = 1
  // gives (h, -h). A full complex product would round differently.
  static T eighth(T z) { return w(1, 8).re * T(z.re + z.im, z.im - z.re); }

  // Transforms even and odd inputs apart, then turns odd result k by k eighths; three eighths are
  // one eighth followed by -i.
  static Legs eight(Legs x) {
    Legs e = four({x[0], x[2], x[4], x[6]}), o = four({x[1], x[3], x[5], x[7]});
    o = {o[0], eighth(o[1]), -i(o[2]), -i(eighth(o[3]))};
    return {e[0] + o[0], e[1] + o[1], e[2] + o[2], e[3] + o[3],
            e[0] - o[0], e[1] - o[1], e[2] - o[2], e[3] - o[3]};
  }

  // Combines inputs four apart first and turns their differences before the second four, so `e`
  // holds the even outputs and `o` the odd ones, interleaved on return.
  static Legs eight_rotations_first(Legs x) {
    Legs e = four({x[0] + x[4], x[1] + x[5], x[2] + x[6], x[3] + x[7]});
    Legs o = four({x[0] - x[4], eighth(x[1] - x[5]), -i(x[2] - x[6]), -i(eighth(x[3] - x[7]))});
    return {e[0], o[0], e[1], o[1], e[2], o[2], e[3], o[3]};
  }

  /// Outputs s and r - s, as cosines[s] ∓ i·sines[s].
  static Legs mirrored(Legs cosines, const Legs& sines, Index r) {
    // Callers may pass just the sums up to r / 2; the resize makes room for the mirrored outputs.
    cosines.resize(r);
    for (Index s = 1; 2 * s < r; ++s) {
      // Output r - s must be written first, since the next line overwrites the cosine sum that
      // both need.
      cosines[r - s] = cosines[s] + i(sines[s]);
      cosines[s] -= i(sines[s]);
    }
    return cosines;
  }

  // Pairs input t with 16 - t, and 0 with 8, so cosines act on the sums `a` and sines on the
  // differences `b`. The parentheses fix the rounding; regrouping them changes the bits.
  static Legs sixteen(Legs x) {
    R h = w(1, 8).re, c = w(1, 16).re, s = w(3, 16).re;
    auto a = [&](int t) { return x[t] + x[t == 0 ? 8 : 16 - t]; };
    auto b = [&](int t) { return x[t] - x[t == 0 ? 8 : 16 - t]; };
    T even = (a(0) + a(4)) + (a(2) + a(6)), odd = (a(1) + a(7)) + (a(3) + a(5));
    T g = h * ((a(1) + a(7)) - (a(3) + a(5))), k = h * ((b(1) - b(7)) + (b(3) - b(5)));
    T p1 = b(0) + h * (a(2) - a(6)), q1 = c * (a(1) - a(7)) + s * (a(3) - a(5));
    T p3 = b(0) - h * (a(2) - a(6)), q3 = s * (a(1) - a(7)) - c * (a(3) - a(5));
    T r1 = b(4) + h * (b(2) + b(6)), t1 = s * (b(1) + b(7)) + c * (b(3) + b(5));
    T r3 = b(4) - h * (b(2) + b(6)), t3 = c * (b(1) + b(7)) - s * (b(3) + b(5));
    // Nine cosine sums, for outputs 0 to 8, but eight sine sums: output 8 is its own mirror and
    // has none.
    return mirrored({even + odd, p1 + q1, a(0) - a(4) + g, p3 + q3, (a(0) + a(4)) - (a(2) + a(6)), p3 - q3,
                     a(0) - a(4) - g, p1 - q1, even - odd},
                    {0, t1 + r1, k + (b(2) - b(6)), t3 - r3, (b(1) - b(7)) - (b(3) - b(5)), t3 + r3,
                     k - (b(2) - b(6)), t1 - r1},
                    16);
  }

  // Differs from `sixteen` in outputs 0 and 8, which add the two odd sums one after the other
  // instead of adding their total.
  static Legs sixteen_chained(Legs x) {
    Legs y = sixteen(x);
    T even = ((x[0] + x[8]) + (x[4] + x[12])) + ((x[2] + x[14]) + (x[6] + x[10]));
    T outer = (x[1] + x[15]) + (x[7] + x[9]), inner = (x[3] + x[13]) + (x[5] + x[11]);
    y[0] = even + outer + inner;
    y[8] = even - outer - inner;
    return y;
  }

  // The plain definition: each output starts from x[0] and adds full complex products in the order
  // of the inputs.
  static Legs by_matrix(Legs x) {
    Index r = std::ssize(x);
    Legs y(r, x[0]);
    for (Index s = 0; s < r; ++s)
      for (Index t = 1; t < r; ++t) y[s] += x[t] * w(s * t, r);
    return y;
  }

  /// Any odd radix; `scale` multiplies the first input, and the sums and differences of the others.
  static Legs paired_and_scaled(Legs x, R scale) {
    Index r = std::ssize(x);
    Legs cosines(r, scale * x[0]), sines(r, 0);
    // Fills outputs up to (r - 1) / 2; for r = 5, entries 3 and 4 still hold the scaled x[0] until
    // `mirrored` replaces them.
    for (Index s = 0; 2 * s < r; ++s)
      for (Index t = 1; 2 * t < r; ++t) {
        cosines[s] += w(s * t, r).re * (scale * (x[t] + x[r - t]));
        sines[s] -= w(s * t, r).im * (scale * (x[t] - x[r - t]));
      }
    return mirrored(cosines, sines, r);
  }

  static Legs paired(Legs x) { return paired_and_scaled(x, 1); }

  // Output 0 is (x[0] + x[1]) + x[2], where `paired` forms x[0] + (x[1] + x[2]).
  static Legs three_chained(Legs x) { return {x[0] + x[1] + x[2], paired(x)[1], paired(x)[2]}; }

  static Legs three_scaled(Legs x, R scale) {
    T a = scale * x[0], u = scale * w(1, 3);
    // A scale of 1 is a different order, not a shortcut: `by_matrix` adds x[1] and x[2] to output
    // 0 in turn, while the line below adds their sum.
    if (scale == 1) return by_matrix(x);
    return {a + scale * (x[1] + x[2]), a + u * x[1] + conj(u) * x[2], a + conj(u) * x[1] + u * x[2]};
  }

  /// Outputs 1 to 4 are `sum` of the two cosine terms and the two sine terms.
  static Legs five(Legs x, const auto& sum) {
    // Output 0 keeps the order of `paired`; the loop replaces the other four, each computed on its
    // own rather than by mirroring.
    Legs y = paired(x);
    for (Index s = 1; s < 5; ++s)
      y[s] = sum(w(s, 5).re * (x[1] + x[4]), w(2 * s, 5).re * (x[2] + x[3]), w(s, 5).im * i(x[1] - x[4]),
                 w(2 * s, 5).im * i(x[2] - x[3]));
    return y;
  }

  static Legs five_products_first(Legs x) {
    return five(x, [&](T c1, T c2, T s1, T s2) { return (c1 + c2 + x[0]) + (s1 + s2); });
  }

  static Legs five_chained(Legs x) {
    return five(x, [&](T c1, T c2, T s1, T s2) { return x[0] + c1 + c2 + s1 + s2; });
  }

  static Legs five_alternating(Legs x) {
    Legs y = five(x, [&](T c1, T c2, T s1, T s2) { return c1 + s1 + c2 + s2 + x[0]; });
    // Here x[0] comes last in output 0 too, as in the other outputs.
    y[0] = (x[1] + x[4]) + (x[2] + x[3]) + x[0];
    return y;
  }

  /// What radix 13 forms from the real, or the imaginary, parts alone.
  struct Half {
    R total, cos1, cos5, ca, da, cb, db, sin1, sin8, ea, fa, eb, fb;
  };

  // Works on one real component of the inputs. `lopsided` changes no exact value, just the order
  // in which u4 + u4 + u5 is added.
  static Half half_of_thirteen(const Legs& x, R T::*part, bool lopsided) {
    constexpr R k1 = 0.5, k2 = 0.8660254037844386, k3 = 0.2562476715829366, k4 = 0.15689139105158462,
                k5 = 0.01159910560576829, k6 = 0.30023863596633266, k7 = 0.5751407294740031,
                k8 = 0.1741386011521359, k10 = 0.2659662492148373, k11 = 0.25826039031174486,
                k12 = 0.3873905854676173, k13 = 0.5035370328637666, k14 = 0.07590298603719386,
                k15 = 0.1138544790557908, k18 = 0.3004626062886658, k19 = 1.0 / 12;
    auto z = [&](int t) { return x[t].*part; };
    // Inputs are grouped by multiplication by 3 modulo 13: 1, 3, 9 return to 1, and 4, 12, 10 to
    // 4. The remaining six, from 2 and from 7, are gathered in `e`, `s3` and their differences.
    R p1 = z(3) + z(9), d1 = z(3) - z(9), s1 = z(1) + p1, h1 = z(1) - k1 * p1;
    R p12 = z(4) + z(10), d12 = z(10) - z(4), s12 = z(12) + p12, h12 = z(12) - k1 * p12;
    R e = (z(2) + z(7)) + (z(6) + z(11)), g2 = (z(6) + z(11)) - (z(2) + z(7));
    R f0 = (z(7) - z(2)) + (z(11) - z(6)), g1 = (z(11) - z(6)) - (z(7) - z(2));
    R s3 = e + (z(5) + z(8)), he = (z(5) + z(8)) - k1 * e, f = f0 + (z(8) - z(5)),
      hf = (z(8) - z(5)) - k1 * f0;
    R t1 = d1 + d12 - g1, t2 = d1 + d12 + g1, t3 = hf + k2 * (d1 - d12), t4 = k2 * (d1 - d12) - hf;
    R t5 = h1 + h12 + he, t6 = h1 + h12 - he, t7 = h1 - h12 - k2 * g2, t8 = h1 - h12 + k2 * g2;
    R r1 = k3 * t3 + k4 * t7, r2 = k3 * t7 - k4 * t3, r3 = k5 * t4 + k6 * t8, r4 = k5 * t8 - k6 * t4;
    // The twelve cosines of a nonzero output sum to -1, so their mean, -1/12, takes the common
    // part out of `sum`.
    R sum = s1 + s12 + s3, u0 = z(0) - k19 * sum, u5 = k18 * (s1 + s12 - s3);
    R u1 = k13 / 2 * t2 + k14 * t5, u2 = k15 * t2 - k13 * t5, u3 = k12 * t1 + k10 * t6,
      u4 = k11 * t6 - k10 / 2 * t1;
    R v1 = lopsided ? u4 + u5 + u4 : u4 + u4 + u5, v2 = u5 - u4, v3 = u1 + u1 + u0, v4 = u0 - u1;
    R n1 = r2 - r3, n3 = r1 - r4, o1 = k7 * (s1 - s12) + k8 * f, o2 = k7 * f - k8 * (s1 - s12);
    // The values follow the order of the fields of `Half`, so neither list can be reordered alone.
    return {z(0) + sum, v3 + v1, v3 - v1,           v4 - v2,     u3 - u2,
            v4 + v2,    u3 + u2, 2 * n3 - o2,       2 * n1 - o1, 2 * k2 * (r1 + r4),
            n1 + o1,    o2 + n3, 2 * k2 * (r2 + r3)};
  }

  /// The cosine sums of one half plus the sine sums of the other.
  static std::array<R, 13> joined(const Half& c, const Half& s) {
    std::array<R, 13> y{c.total};
    auto set = [&](int plus, int minus, R a, R b) { std::tie(y[plus], y[minus]) = std::pair(a + b, a - b); };
    set(1, 12, c.cos1, s.sin1);
    set(8, 5, c.cos5, s.sin8);
    set(2, 7, c.ca + s.ea, c.da + s.fa);
    set(11, 6, c.ca - s.ea, c.da - s.fa);
    set(4, 10, c.cb + s.eb, c.db + s.fb);
    set(9, 3, c.cb - s.eb, c.db - s.fb);
    return y;
  }

  template <bool Lopsided>
  static Legs thirteen(Legs x) {
    Half re = half_of_thirteen(x, &T::re, false), im = half_of_thirteen(x, &T::im, Lopsided);
    // The real part is cosines of `re` plus sines of `im`; the imaginary part needs the sines of
    // `re` subtracted, which is what the mirrored output 13 - s holds. The remainder keeps output
    // 0 at 0. Overwriting x is harmless, as both halves are already formed.
    for (int s = 0; s < 13; ++s) x[s] = {joined(re, im)[s], joined(im, re)[(13 - s) % 13]};
    return x;
  }
};

}  // namespace vorn::test
