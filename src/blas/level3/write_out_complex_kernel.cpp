// A complex symmetric or Hermitian matrix written out from one triangle, in square blocks of registers.
#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>
#include "blas/level3/turned_square.h"
#include "blas/level3/write_out.h"

#include "frame/elements.h"
#include "frame/interleave.h"

namespace vorn::blas::level3 {
namespace {

/// Lane i of a register of column `Column` of a block on the diagonal, of complex elements two lanes each:
/// from the first register (the stored triangle's column) where its row lies on the stored side of the
/// diagonal, the diagonal included, and else from the second (its mirrors).
template <int Lanes, int Column, bool Upper>
constexpr int stored_or_mirrored_lane(int i) {
  const int row = i / 2;
  return (Upper ? row <= Column : row >= Column) ? i : i + Lanes;
}

/// Lane i from the first register but for the complex element of row `Row`, from the second.
template <int Lanes, int Row>
constexpr int but_for_row_lane(int i) {
  return i / 2 == Row ? i + Lanes : i;
}

/// Writes `w` in full from the triangle `uplo` of `a`, in square blocks of registers: `stored(x)` of an
/// element of the triangle in its place, `mirror(x)` in its mirror's, `diagonal(x)` of one on the diagonal;
/// `stored_of(y)` of a register of elements for their places, and `turned(y)` of a register of those, turned
/// for the mirrors' places, or with `TurnsLoads` of those as `a` holds them. Given `diagonal_of`, the lanes
/// of a register as `diagonal` makes each element, the blocks on the diagonal go in registers too, read
/// whole, the other triangle's elements as well, and each lane takes the element of its own place.
template <bool TurnsLoads = false, Scalar T, class DiagonalOf = std::nullptr_t>
VORN_INLINE void write_in_blocks(Matrix<const T> a, Uplo uplo, Matrix<T> w, auto stored, auto mirror,
                                 auto diagonal, auto stored_of, auto turned, DiagonalOf diagonal_of = {}) {
  using V = Vec<RealOf<T>, Target>;
  // The complex elements of a register, and the side of a block.
  constexpr Index side = V::lanes / 2;
  const Index order = a.rows(), whole = round_down(order, side);
  const bool upper = uplo == Uplo::upper;
  auto put = [&](Index i, Index j) {
    if (i == j) {
      w(i, i) = diagonal(a(i, i));
    } else {
      w(i, j) = stored(a(i, j));
      w(j, i) = mirror(a(i, j));
    }
  };
  for (Index j = 0; j < whole; j += side) {
    // The blocks of these columns in the triangle beside the diagonal: their columns go to their places,
    // their rows to the mirrored places.
    const Index first = upper ? 0 : j + side, end = upper ? j : whole;
    for (Index i = first; i < end; i += side) {
      std::array<V, side> x, y;
      unrolled<side>([&](auto c) VORN_INLINE_LAMBDA {
        x[c] = load<V>(&a(i, j + c));
        y[c] = stored_of(x[c]);
        store(y[c], &w(i, j + c));
      });
      const std::array<V, side> rows = turned_square(TurnsLoads ? x : y);
      unrolled<side>([&](auto r) VORN_INLINE_LAMBDA { store(turned(rows[r]), &w(j, i + r)); });
    }
    if constexpr (!std::is_null_pointer_v<DiagonalOf>) {
      auto block = [&](auto in_upper) VORN_INLINE_LAMBDA {
        std::array<V, side> x, y;
        unrolled<side>([&](auto c) VORN_INLINE_LAMBDA {
          x[c] = load<V>(&a(j, j + c));
          y[c] = stored_of(x[c]);
        });
        const std::array<V, side> rows = turned_square(TurnsLoads ? x : y);
        unrolled<side>([&](auto c) VORN_INLINE_LAMBDA {
          constexpr int column = decltype(c)::value;
          const V both = shuffle<stored_or_mirrored_lane<V::lanes, column, decltype(in_upper)::value>>(
              y[c], turned(rows[c]));
          store(shuffle<but_for_row_lane<V::lanes, column>>(both, diagonal_of(x[c])), &w(j, j + c));
        });
      };
      upper ? block(std::true_type{}) : block(std::false_type{});
    } else {
      for (Index jj = j; jj < j + side; ++jj)
        for (Index ii = upper ? j : jj; ii < (upper ? jj + 1 : j + side); ++ii) put(ii, jj);
    }
  }
  // The columns, or rows, past the last whole block: in registers too, beside each block of lines before
  // them, the partial columns of A read whole, and past the order from the next column of A, whose lanes go
  // nowhere; and where they meet, an element at a time.
  const Index rest = order - whole;
  if constexpr (!std::is_null_pointer_v<DiagonalOf>) {
    // The first `rest` elements of `v` at `to`, an element at a time.
    auto store_first = [rest](V v, T* to) VORN_INLINE_LAMBDA {
      using One = Vec<RealOf<T>, Target, 2>;
      unrolled<side - 1>([&](auto e) VORN_INLINE_LAMBDA {
        if (e < rest) store(One{__builtin_shufflevector(v.raw, v.raw, 2 * e, 2 * e + 1)}, to + e);
      });
    };
    for (Index k = 0; rest > 0 && k < whole; k += side) {
      std::array<V, side> x{}, y{};
      if (upper) {
        unrolled<side - 1>([&](auto c) VORN_INLINE_LAMBDA {
          if (c < rest) {
            x[c] = load<V>(&a(k, whole + c));
            y[c] = stored_of(x[c]);
            store(y[c], &w(k, whole + c));
          }
        });
        const std::array<V, side> rows = turned_square(TurnsLoads ? x : y);
        unrolled<side>([&](auto r) VORN_INLINE_LAMBDA { store_first(turned(rows[r]), &w(whole, k + r)); });
      } else {
        unrolled<side>([&](auto c) VORN_INLINE_LAMBDA {
          x[c] = load<V>(&a(whole, k + c));
          y[c] = stored_of(x[c]);
          store_first(y[c], &w(whole, k + c));
        });
        const std::array<V, side> rows = turned_square(TurnsLoads ? x : y);
        unrolled<side - 1>([&](auto r) VORN_INLINE_LAMBDA {
          if (r < rest) store(turned(rows[r]), &w(k, whole + r));
        });
      }
    }
    for (Index jj = whole; jj < order; ++jj)
      for (Index k = whole; k <= jj; ++k) upper ? put(k, jj) : put(jj, k);
  } else {
    for (Index jj = whole; jj < order; ++jj)
      for (Index k = 0; k <= jj; ++k) upper ? put(k, jj) : put(jj, k);
  }
}

constexpr auto unchanged = [](auto x) VORN_INLINE_LAMBDA { return x; };
/// Each real part beside +0, as a Hermitian diagonal's element takes it.
constexpr auto real_parts = []<class V>(V x) VORN_INLINE_LAMBDA { return alternate(x, V::zero()); };
/// A conjugate, by a flip of the sign bit of the imaginary part, as a negation flips it. Of a single-complex
/// element in an integer register: the compiler negated that part alone in six instructions, and stored the
/// halves apart, which the loads that follow waited on.
constexpr auto conjugated = []<class V>(V y) VORN_INLINE_LAMBDA {
  if constexpr (Simd<V>) {
    return alternate(y, -y);
  } else if constexpr (std::same_as<V, Complex32>) {
    return std::bit_cast<Complex32>(std::bit_cast<std::uint64_t>(y) ^ (std::uint64_t{1} << 63));
  } else {
    return conj(y);
  }
};

}  // namespace

template <class Isa>
void write_out_square(const SquareOut& s) {
  using V = Vec<double, Target>;
  if (s.hermitian && s.times_alpha) {
    // alpha·x in each place and alpha·conj(x) in the mirror's, each product as `times` forms it.
    const Complex64 alpha = s.alpha;
    auto scaled = [alpha](auto y) VORN_INLINE_LAMBDA { return times(alpha, y); };
    write_in_blocks<true>(
        s.a, s.uplo, s.w, [alpha](Complex64 x) { return alpha * x; },
        [alpha](Complex64 x) { return alpha * conj(x); },
        [alpha](Complex64 x) { return alpha * Complex64(real(x)); }, scaled,
        [&](V y) VORN_INLINE_LAMBDA { return scaled(conjugated(y)); },
        [&](V y) VORN_INLINE_LAMBDA { return scaled(real_parts(y)); });
  } else if (s.hermitian) {
    write_in_blocks(
        s.a, s.uplo, s.w, unchanged, conjugated, [](Complex64 x) { return Complex64(real(x)); }, unchanged,
        conjugated, real_parts);
  } else {
    // alpha·x: Re alpha·Re x - Im alpha·Im x, and Re alpha·Im x + Im alpha·Re x.
    const Complex64 alpha = s.alpha;
    const V re = V::splat(alpha.re), im = V::splat(alpha.im);
    auto scaled = [alpha](Complex64 x) { return alpha * x; };
    auto scaled_lanes = [&](V y) VORN_INLINE_LAMBDA { return sub_add(re * y, im * swap_pairs(y)); };
    write_in_blocks(s.a, s.uplo, s.w, scaled, scaled, scaled, scaled_lanes, unchanged, scaled_lanes);
  }
}
VORN_INSTANTIATE_FOR(write_out_square, Target);

template <class Isa>
void write_out_whole(const WholeOut& s) {
  auto real_part = [](Complex32 x) { return Complex32(real(x)); };
  if (s.times_alpha) {
    // alpha·x: Re alpha·Re x - Im alpha·Im x, and Re alpha·Im x + Im alpha·Re x. The mirrors are turned from
    // the loads, so that each is multiplied once, after its conjugate.
    using V = Vec<float, Target>;
    const Complex32 alpha = s.alpha;
    const V re = V::splat(alpha.re), im = V::splat(alpha.im);
    auto times = [alpha, re, im]<class X>(X x) VORN_INLINE_LAMBDA {
      if constexpr (Simd<X>) {
        return sub_add(x * re, swap_pairs(x) * im);
      } else {
        return alpha * x;
      }
    };
    auto then = [times](auto f) VORN_INLINE_LAMBDA {
      return [times, f](auto x) VORN_INLINE_LAMBDA { return times(f(x)); };
    };
    if (!s.hermitian)
      return write_in_blocks<true>(s.a, s.uplo, s.w, times, times, times, times, times, times);
    // Turned, each element of the stored triangle goes to its place conjugated, and to its mirror's as it is.
    auto hermitian = [&](auto stored, auto mirror) VORN_INLINE_LAMBDA {
      write_in_blocks<true>(s.a, s.uplo, s.w, stored, mirror, then(real_part), stored, mirror,
                            then(real_parts));
    };
    return s.turned ? hermitian(then(conjugated), then(unchanged))
                    : hermitian(then(unchanged), then(conjugated));
  }
  if (!s.hermitian)
    return write_in_blocks(s.a, s.uplo, s.w, unchanged, unchanged, unchanged, unchanged, unchanged,
                           unchanged);
  // Turned, each element of the stored triangle goes to its place conjugated, and to its mirror's as it is.
  if (s.turned)
    return write_in_blocks(s.a, s.uplo, s.w, conjugated, unchanged, real_part, conjugated, conjugated,
                           real_parts);
  write_in_blocks(s.a, s.uplo, s.w, unchanged, conjugated, real_part, unchanged, conjugated, real_parts);
}
VORN_INSTANTIATE_FOR(write_out_whole, Target);

namespace {

/// Writes the triangle `uplo` of `s.a` to `s.w` a column at a time: each register y of a column as `own(y)`
/// in its place, and with `Mirrored` as `mirrored(own(y), y)` in its mirror's, that on the diagonal in its
/// own; a Hermitian one's diagonal then as `diagonal` of its real part. With `Zeros`, returns whether any
/// element written to the triangle's places may be zero.
template <bool Mirrored, bool Zeros>
VORN_INLINE bool write_by_columns(const SquareOut& s, auto own, auto mirrored, auto diagonal) {
  const Index order = s.a.rows(), ldw = s.w.ld();
  const bool upper = s.uplo == Uplo::upper;
  bool zeros = false;
  // Both parts of an element zero, in both of its lanes: -0 counts as zero. The full registers gather theirs
  // here and are asked once at the end; told at each register, with the test and the branch, the loop took a
  // fifth more instructions than its arithmetic.
  using Wide = Vec<double, Target>;
  auto pairs_zero = []<class V>(V x) VORN_INLINE_LAMBDA {
    using Mask = decltype(x.raw == 0);
    const Mask zero = x.raw == 0;
    // Turned as reals: turned as integers, without AVX2, the lanes went through halves of the register.
    return zero & Mask(swap_pairs(V{typename V::Raw(zero)}).raw);
  };
  decltype(pairs_zero(Wide{})) wide_zeros{};
  for (Index j = 0; j < order; ++j) {
    const Complex64* a = &s.a(0, j);
    Complex64* w = &s.w(0, j);
    Complex64* row = s.w.data() + j;
    auto put = [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
      const V y = load<V>(a + i), x = own(y);
      if constexpr (Zeros) {
        if constexpr (std::same_as<V, Wide>) {
          wide_zeros |= pairs_zero(x);
        } else {
          zeros |= any_lane(pairs_zero(x));
        }
      }
      store(x, w + i);
      if constexpr (Mirrored) {
        const V m = mirrored(x, y);
        unrolled<V::lanes / 2>([&](auto e) VORN_INLINE_LAMBDA {
          using One = Vec<double, Target, 2>;
          store(One{__builtin_shufflevector(m.raw, m.raw, 2 * e, 2 * e + 1)}, row + (i + e) * ldw);
        });
      }
    };
    // The triangle alone, of orders above 32, two registers a turn: one at a time, the loop's own counting
    // took a third of its instructions. With the mirrors' stores, so at orders 9 to 13 from the right,
    // `ZSYMM('R','L', 7,9, ...)` took 191 ns against 176.
    constexpr Index per = per_register<Complex64, Target>;
    Index i = upper ? 0 : j;
    const Index end = upper ? j + 1 : order;
    if constexpr (!Mirrored)
      for (; i + 2 * per <= end; i += 2 * per) put(i, Wide{}), put(i + per, Wide{});
    for_each_run<Complex64, Target>(i, end, put);
    if (s.hermitian) {
      const double d = real(a[j]);
      w[j] = diagonal(d);
      zeros = zeros || d == 0.0;
    }
  }
  return zeros || any_lane(wide_zeros);
}

constexpr auto same = [](auto x, auto) VORN_INLINE_LAMBDA { return x; };
constexpr auto as_complex = [](double d) VORN_INLINE_LAMBDA { return Complex64(d); };

}  // namespace

template <class Isa>
void write_out_in_columns(const SquareOut& s) {
  const Complex64 alpha = s.alpha;
  auto scaled = [alpha](auto y) VORN_INLINE_LAMBDA { return times(alpha, y); };
  if (!s.hermitian || !s.times_alpha) return void(write_by_columns<true, false>(s, scaled, same, as_complex));
  using One = Vec<double, Target, 2>;
  write_by_columns<true, false>(
      s, scaled, [&](auto, auto y) VORN_INLINE_LAMBDA { return scaled(conjugated(y)); },
      [&](double d) VORN_INLINE_LAMBDA {
        const One x = scaled(One{typename One::Raw{d, 0.0}});
        return Complex64{x.raw[0], x.raw[1]};
      });
}
VORN_INSTANTIATE_FOR(write_out_in_columns, Target);

template <class Isa>
bool write_out_turned(const SquareOut& s) {
  if (s.hermitian)
    return write_by_columns<true, true>(
        s, conjugated, [](auto, auto y) VORN_INLINE_LAMBDA { return y; }, as_complex);
  // 1·(alpha·y) with its product by the real part left out: that product is alpha·y itself.
  auto factor = [alpha = s.alpha]<class V>(V y) VORN_INLINE_LAMBDA {
    const V scaled = times(alpha, y);
    return scaled + swap_pairs(scaled) * (V::splat(0.0) * product_signs<V, false>());
  };
  return s.whole ? write_by_columns<true, true>(s, factor, same, as_complex)
                 : write_by_columns<false, true>(s, factor, same, as_complex);
}
VORN_INSTANTIATE_FOR(write_out_turned, Target);

}  // namespace vorn::blas::level3
