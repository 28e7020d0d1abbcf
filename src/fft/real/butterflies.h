// The butterflies of the real transforms, as pure functions on vectors. The grouping of their sums is part of
// the results.
//
// Each radix has three: for the real harmonic 0 of the legs, for a complex harmonic, and for the real
// harmonic M/2. The first and the last merge legs into rows of a packed spectrum, or split such rows into
// legs. The complex one is a plain transform, and serves both directions.
#pragma once

#include <array>

#include "frame/simd.h"

namespace vorn::fft::real {

// Computes discrete Fourier transforms of 2, 3, 4, 5, 6 and 8 points with the additions and
// multiplications written out, a whole vector at a time. The packed rows hold the real parts of
// rising harmonics and then the imaginary parts of falling ones, so a complex harmonic has its two
// rows mirrored about the middle. Going from rows to legs does not divide by the radix, and
// expects the rows of a complex harmonic doubled and its imaginary one negated as well. Radix 6
// and 8 reuse radix 3 and 4 for part of their work.
inline constexpr double root_half = 0.7071067811865476;
inline constexpr double sin_60 = 0.8660254037844386;
inline constexpr double sin_72 = 0.9510565162951535;
inline constexpr double sin_36 = 0.5877852522924731;
inline constexpr double golden = 0.6180339887498949;  ///< sin 36° / sin 72°
inline constexpr double quarter_root_5 = 0.5590169943749475;
inline constexpr double cos_22_5 = 0.9238795325112867;
inline constexpr double sin_22_5 = 0.3826834323650898;

/// Complex numbers, as a vector of real parts and a vector of imaginary parts.
template <Simd V>
struct Parts {
  V re, im;

  VORN_INLINE friend Parts operator+(Parts a, Parts b) { return {a.re + b.re, a.im + b.im}; }
  VORN_INLINE friend Parts operator-(Parts a, Parts b) { return {a.re - b.re, a.im - b.im}; }
  // A real factor scales both halves without a cross term, so it costs two multiplications where
  // the complex product below takes four.
  VORN_INLINE friend Parts operator*(typename V::Element a, Parts b) { return {a * b.re, a * b.im}; }
  VORN_INLINE friend Parts operator*(Parts a, Parts b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
  }
};

/// -i·(a - b).
template <Simd V>
VORN_INLINE Parts<V> turned_difference(Parts<V> a, Parts<V> b) {
  // Swapping the parts does the turn without a multiplication: for a - b = 3 + 4i the result is 4
  // - 3i. The imaginary part gets its sign from the order of the operands, not from a negation.
  return {a.im - b.im, b.re - a.re};
}

/// -x, except that a zero comes out positive.
template <Simd V>
VORN_INLINE V from_zero(V x) {
  // Under the default rounding 0 - 0 is +0, where a plain minus sign would give -0. Exchanging the
  // two forms changes the bits of results that are zero.
  return V::zero() - x;
}

// The array's size is the radix, and it picks the overload. A call with a braced list must
// therefore spell out the array type, as radix 6 does.
template <Simd V, std::size_t R>
using Reals = std::array<V, R>;
template <Simd V, std::size_t R>
using Complexes = std::array<Parts<V>, R>;

// Radix 2.

template <Simd V>
VORN_INLINE Reals<V, 2> merge_first(Reals<V, 2> x) {
  return {x[0] + x[1], x[0] - x[1]};
}

template <Simd V>
VORN_INLINE Reals<V, 2> split_first(Reals<V, 2> y) {
  return merge_first(y);
}

template <Simd V>
VORN_INLINE Complexes<V, 2> butterfly(Complexes<V, 2> z) {
  return {z[0] + z[1], z[0] - z[1]};
}

template <Simd V>
VORN_INLINE Reals<V, 2> merge_middle(Reals<V, 2> x) {
  // Leg 1 is turned by a quarter circle here, so the sum is x[0] - i·x[1], and its two parts are
  // the two rows.
  return {x[0], from_zero(x[1])};
}

template <Simd V>
VORN_INLINE Reals<V, 2> split_middle(Reals<V, 2> y) {
  return y;
}

// Radix 3.

template <Simd V>
VORN_INLINE Reals<V, 3> merge_first(Reals<V, 3> x) {
  V sum = x[1] + x[2];
  // The rows are harmonic 0, then the real and the imaginary part of harmonic 1. Legs 1, 2, 3 give
  // 6, -1.5 and 0.866.
  return {x[0] + sum, x[0] - 0.5 * sum, -sin_60 * (x[1] - x[2])};
}

template <Simd V>
VORN_INLINE Reals<V, 3> split_first(Reals<V, 3> y) {
  // y[1] is twice the real part of harmonic 1, and y[2] minus twice its imaginary part. The rows
  // 6, -3, -1.732 give cosines 7.5 and sines -1.5, hence the legs 3, 6, 9: three times 1, 2, 3.
  V cosines = y[0] - 0.5 * y[1], sines = sin_60 * y[2];
  return {y[0] + y[1], cosines + sines, cosines - sines};
}

template <Simd V>
VORN_INLINE Complexes<V, 3> butterfly(Complexes<V, 3> z) {
  Parts<V> sum = z[1] + z[2];
  // The turn by -i fixes the sign of the exponent as the forward one. Exchanging outputs 1 and 2
  // would reverse the direction.
  Parts<V> cosines = z[0] - 0.5 * sum, sines = sin_60 * turned_difference(z[1], z[2]);
  return {z[0] + sum, cosines + sines, cosines - sines};
}

template <Simd V>
VORN_INLINE Reals<V, 3> merge_middle(Reals<V, 3> x) {
  V difference = x[1] - x[2];
  // Successive legs turn by 60° for the complex output and by 180° for the real one, which is x[0]
  // - x[1] + x[2] and stands in the middle row.
  return {x[0] + 0.5 * difference, x[0] - difference, -sin_60 * (x[1] + x[2])};
}

template <Simd V>
VORN_INLINE Reals<V, 3> split_middle(Reals<V, 3> y) {
  V cosines = 0.5 * y[0] - y[1], sines = sin_60 * y[2];
  return {y[0] + y[1], sines + cosines, sines - cosines};
}

// Radix 4.

template <Simd V>
VORN_INLINE Reals<V, 4> merge_first(Reals<V, 4> x) {
  V even = x[0] + x[2], odd = x[1] + x[3];
  // Harmonic 2 is real too and has the single row 2. Legs 1, 2, 3, 4 give 10, -2, -2, 2, so
  // harmonic 1 is -2 + 2i.
  return {even + odd, x[0] - x[2], even - odd, x[3] - x[1]};
}

template <Simd V>
VORN_INLINE Reals<V, 4> split_first(Reals<V, 4> y) {
  // Harmonics 0 and 2 are real and come in undoubled, unlike rows 1 and 3. The rows 10, -4, -2, -4
  // give 4, 8, 12, 16.
  V sum = y[0] + y[2], difference = y[0] - y[2];
  return {sum + y[1], difference + y[3], sum - y[1], difference - y[3]};
}

template <Simd V>
VORN_INLINE Complexes<V, 4> butterfly(Complexes<V, 4> z) {
  Parts<V> even = z[0] + z[2], odd = z[1] + z[3];
  Parts<V> cosines = z[0] - z[2], sines = turned_difference(z[1], z[3]);
  return {even + odd, cosines + sines, even - odd, cosines - sines};
}

template <Simd V>
VORN_INLINE Reals<V, 4> merge_middle(Reals<V, 4> x) {
  V cosines = root_half * (x[1] - x[3]), sines = -root_half * (x[1] + x[3]);
  // The legs turn by 45° and 135°, so both outputs are complex. Leg 2 falls on the imaginary axis
  // and enters just the last two rows, with opposite signs.
  return {x[0] + cosines, x[0] - cosines, sines + x[2], sines - x[2]};
}

template <Simd V>
VORN_INLINE Reals<V, 4> split_middle(Reals<V, 4> y) {
  V cosines = y[0] - y[1], sines = y[2] + y[3];
  return {y[0] + y[1], root_half * (sines + cosines), y[3] - y[2], root_half * (sines - cosines)};
}

// Radix 5. The cosines of 72° and 144° are -1/4 ± √5/4.

template <Simd V>
VORN_INLINE Reals<V, 5> merge_first(Reals<V, 5> x) {
  V outer = x[1] + x[4], inner = x[2] + x[3], sum = outer + inner;
  V centre = x[0] - 0.25 * sum, spread = quarter_root_5 * (outer - inner);
  V p = sin_72 * (x[1] - x[4]), q = sin_72 * (x[2] - x[3]);
  // Row 3 is the imaginary part of harmonic 2 and row 4 that of harmonic 1. As p and q already
  // carry sin 72°, the factor golden brings them to sin 36°, which is also the sine of 144°.
  return {x[0] + sum, centre + spread, centre - spread, q - golden * p, -p - golden * q};
}

template <Simd V>
VORN_INLINE Reals<V, 5> split_first(Reals<V, 5> y) {
  V sum = y[1] + y[2], centre = y[0] - 0.25 * sum, spread = quarter_root_5 * (y[1] - y[2]);
  V p = sin_72 * y[4], q = sin_72 * y[3];
  V cosines1 = centre + spread, sines1 = golden * q + p;
  V cosines2 = centre - spread, sines2 = golden * p - q;
  return {y[0] + sum, cosines1 + sines1, cosines2 + sines2, cosines2 - sines2, cosines1 - sines1};
}

template <Simd V>
VORN_INLINE Complexes<V, 5> butterfly(Complexes<V, 5> z) {
  Parts<V> outer = z[1] + z[4], inner = z[2] + z[3], sum = outer + inner;
  Parts<V> centre = z[0] - 0.25 * sum, spread = quarter_root_5 * (outer - inner);
  Parts<V> p = sin_72 * turned_difference(z[1], z[4]), q = sin_72 * turned_difference(z[2], z[3]);
  Parts<V> cosines1 = centre + spread, sines1 = golden * q + p;
  Parts<V> cosines2 = centre - spread, sines2 = golden * p - q;
  return {z[0] + sum, cosines1 + sines1, cosines2 + sines2, cosines2 - sines2, cosines1 - sines1};
}

template <Simd V>
VORN_INLINE Reals<V, 5> merge_middle(Reals<V, 5> x) {
  V outer = x[1] - x[4], inner = x[2] - x[3], alternating = inner - outer;
  // The angles are now 36° and 108°, with cosines 1/4 + √5/4 = 0.809 and 1/4 - √5/4 = -0.309. The
  // quarter thus changes sign against harmonic 0, which the order inner - outer takes care of.
  V centre = x[0] - 0.25 * alternating, spread = quarter_root_5 * (outer + inner);
  V p = sin_72 * (x[1] + x[4]), q = sin_72 * (x[2] + x[3]);
  return {centre + spread, centre - spread, x[0] + alternating, golden * q - p, -golden * p - q};
}

template <Simd V>
VORN_INLINE Reals<V, 5> split_middle(Reals<V, 5> y) {
  V sum = y[0] + y[1], centre = 0.25 * sum - y[2], spread = quarter_root_5 * (y[0] - y[1]);
  V cosines1 = centre + spread, sines1 = sin_36 * y[4] + sin_72 * y[3];
  V cosines2 = centre - spread, sines2 = sin_72 * y[4] - sin_36 * y[3];
  // Legs n and 5 - n share their sines, while their cosines are opposite. That is why the later
  // leg subtracts the cosines here, where harmonic 0 subtracts the sines.
  return {sum + y[2], sines1 + cosines1, sines2 - cosines2, sines2 + cosines2, sines1 - cosines1};
}

// Radix 6: radix 3 on the legs 0, 2, 4 and on 3, 5, 1, which leaves no twiddles before radix 2.

template <Simd V>
VORN_INLINE Reals<V, 6> merge_first(Reals<V, 6> x) {
  auto even = merge_first(Reals<V, 3>{x[0], x[2], x[4]}), odd = merge_first(Reals<V, 3>{x[3], x[5], x[1]});
  // Harmonic 2 of the six is the conjugate of harmonic 1 of the threes, so its imaginary row is
  // the negated sum.
  return {even[0] + odd[0], even[1] - odd[1], even[1] + odd[1], even[0] - odd[0], from_zero(even[2] + odd[2]),
          even[2] - odd[2]};
}

template <class Value>
VORN_INLINE std::array<Value, 6> join_threes(std::array<Value, 3> even, std::array<Value, 3> odd) {
  // Entry n takes entry n mod 3 of both threes and subtracts the odd one where n is odd: entry 4
  // is even[1] + odd[1], entry 5 is even[2] - odd[2].
  return {even[0] + odd[0], even[1] - odd[1], even[2] + odd[2],
          even[0] - odd[0], even[1] + odd[1], even[2] - odd[2]};
}

template <Simd V>
VORN_INLINE Reals<V, 6> split_first(Reals<V, 6> y) {
  // The second three takes harmonics 3, 5, 1. Harmonic 5 is the conjugate of harmonic 1, so it has
  // the same real row y[1] but the imaginary row with its sign turned.
  return join_threes(split_first(Reals<V, 3>{y[0], y[2], y[4]}), split_first(Reals<V, 3>{y[3], y[1], -y[5]}));
}

template <Simd V>
VORN_INLINE Complexes<V, 6> butterfly(Complexes<V, 6> z) {
  return join_threes(butterfly(Complexes<V, 3>{z[0], z[2], z[4]}),
                     butterfly(Complexes<V, 3>{z[3], z[5], z[1]}));
}

template <Simd V>
VORN_INLINE Reals<V, 6> merge_middle(Reals<V, 6> x) {
  V even = x[2] - x[4], odd = x[1] + x[5];
  V re = x[0] + 0.5 * even, re_spread = sin_60 * (x[1] - x[5]);
  V im = from_zero(x[3]) - 0.5 * odd, im_spread = sin_60 * (x[2] + x[4]);
  // The legs turn by 30°, 90° and 150°. At 90° the even legs stay on the real axis and the odd
  // ones on the imaginary axis, so rows 1 and 4 need no multiplication.
  return {re + re_spread, x[0] - even, re - re_spread, im + im_spread, x[3] - odd, im - im_spread};
}

template <Simd V>
VORN_INLINE Reals<V, 6> split_middle(Reals<V, 6> y) {
  V re = y[0] + y[2], im = y[5] + y[3];
  V cosines1 = sin_60 * (y[0] - y[2]), sines1 = 0.5 * im + y[4];
  V cosines2 = y[1] - 0.5 * re, sines2 = sin_60 * (y[5] - y[3]);
  return {re + y[1], sines1 + cosines1, sines2 - cosines2, im - y[4], sines2 + cosines2, sines1 - cosines1};
}

// Radix 8, which only merges.

template <Simd V>
VORN_INLINE Reals<V, 8> merge_first(Reals<V, 8> x) {
  auto even = merge_first(Reals<V, 4>{x[0] + x[4], x[1] + x[5], x[2] + x[6], x[3] + x[7]});
  // d7 is taken as leg 7 less leg 3, the reverse of the others. The turn of that pair by 135° then
  // becomes one by 45° the other way, and root_half serves both pairs.
  V d0 = x[0] - x[4], d1 = x[1] - x[5], d2 = x[2] - x[6], d7 = x[7] - x[3];
  V cosines = root_half * (d7 + d1), sines = root_half * (d7 - d1);
  return {even[0], d0 + cosines, even[1], d0 - cosines, even[2], sines + d2, even[3], sines - d2};
}

template <Simd V>
VORN_INLINE Complexes<V, 8> butterfly(Complexes<V, 8> z) {
  auto even = butterfly(Complexes<V, 4>{z[0] + z[4], z[1] + z[5], z[2] + z[6], z[3] + z[7]});
  Parts<V> d0 = z[0] - z[4], d1 = z[1] - z[5], d2 = turned_difference(z[2], z[6]), d7 = z[7] - z[3];
  // √2 times d1 and d7, each turned by its eighth of a circle.
  Parts<V> u{d1.im + d1.re, d1.im - d1.re}, v{d7.re - d7.im, d7.re + d7.im};
  // u and v still lack the factor 1/√2, which is applied once to their sum and once to their
  // turned difference instead of to each beforehand.
  Parts<V> axes1 = d0 + d2, diagonals1 = root_half * (u + v);
  Parts<V> axes3 = d0 - d2, diagonals3 = root_half * turned_difference(u, v);
  return {even[0], axes1 + diagonals1, even[1], axes3 + diagonals3,
          even[2], axes1 - diagonals1, even[3], axes3 - diagonals3};
}

template <Simd V>
VORN_INLINE Reals<V, 8> merge_middle(Reals<V, 8> x) {
  V p = root_half * (x[2] - x[6]), q = root_half * (x[2] + x[6]);
  // Legs four apart differ by a quarter turn in the first output, so a pair shares one cosine and
  // one sine of 22.5°. The u terms enter rows 0, 3, 5 and 6, and the t terms the other four.
  V u1 = cos_22_5 * x[1] - sin_22_5 * x[5], t1 = sin_22_5 * x[1] + cos_22_5 * x[5];
  V u3 = sin_22_5 * x[3] - cos_22_5 * x[7], t3 = cos_22_5 * x[3] + sin_22_5 * x[7];
  return {(x[0] + p) + (u1 + u3), (x[0] - p) + (t1 - t3),           (x[0] - p) - (t1 - t3),
          (x[0] + p) - (u1 + u3), (x[4] + q) - (t1 + t3),           (u3 - u1) - (x[4] - q),
          (u3 - u1) + (x[4] - q), from_zero((x[4] + q) + (t1 + t3))};
}

}  // namespace vorn::fft::real
