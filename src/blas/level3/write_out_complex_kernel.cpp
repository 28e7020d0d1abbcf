// A complex symmetric or Hermitian matrix written out from one triangle, in square blocks of registers.
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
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

/// Both parts of an element zero, in both of its lanes: -0 counts as zero.
constexpr auto pairs_zero = []<class V>(V x) VORN_INLINE_LAMBDA {
  using Mask = decltype(x.raw == 0);
  const Mask zero = x.raw == 0;
  // Turned as reals: turned as integers, without AVX2, the lanes went through halves of the register.
  return zero & Mask(swap_pairs(V{typename V::Raw(zero)}).raw);
};

/// Of two registers of four lanes, a lane of each element of both whose parts are both zero, -0 as well: the
/// lanes of the masks of the two paired by two shuffles, where one register's took a shuffle and a
/// conjunction of its own. Shuffled as reals: as integers, without AVX2, the lanes went through halves of the
/// register.
constexpr auto pairs_zero_of_two = []<class V>(V x, V y) VORN_INLINE_LAMBDA {
  using Raw = V::Raw;
  using Mask = decltype(x.raw == 0);
  if constexpr (sizeof(Raw) == 4 * sizeof(double)) {
    const Raw m = Raw(x.raw == 0), n = Raw(y.raw == 0);
    return Mask(__builtin_shufflevector(m, n, 0, 4, 2, 6)) & Mask(__builtin_shufflevector(m, n, 1, 5, 3, 7));
  } else {
    return pairs_zero(x) | pairs_zero(y);
  }
};

/// Writes the triangle `uplo` of `s.a` to `s.w` a column at a time: each register y of a column as `own(y)`
/// in its place, and with `Mirrored` as `mirrored(own(y), y)` in its mirror's, that on the diagonal in its
/// own; a Hermitian one's diagonal then as `diagonal` of its real part. With `Zeros`, returns whether any
/// element written to the triangle's places may be zero.
template <bool Mirrored, bool Zeros>
VORN_INLINE bool write_by_columns(const SquareOut& s, auto own, auto mirrored, auto diagonal) {
  const Index order = s.a.rows(), ldw = s.w.ld();
  const bool upper = s.uplo == Uplo::upper;
  bool zeros = false;
  // The full registers gather their zeros here and are asked once at the end; told at each register, with
  // the test and the branch, the loop took a fifth more instructions than its arithmetic.
  using Wide = Vec<double, Target>;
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
    // `ZSYMM('R','L', 7,9, ...)` took 191 ns against 176. At 256 bits the zeros of the two are asked at once:
    // `ZSYMM('R','U', 2,64, ...)` wrote A out in 18,758 instructions a call a register at a time, 17,766 so.
    constexpr Index per = per_register<Complex64, Target>;
    Index i = upper ? 0 : j;
    const Index end = upper ? j + 1 : order;
    if constexpr (!Mirrored) {
      for (; i + 2 * per <= end; i += 2 * per) {
        if constexpr (Zeros && Wide::lanes == 4) {
          const Wide x0 = own(load<Wide>(a + i)), x1 = own(load<Wide>(a + i + per));
          wide_zeros |= pairs_zero_of_two(x0, x1);
          store(x0, w + i);
          store(x1, w + i + per);
        } else {
          put(i, Wide{}), put(i + per, Wide{});
        }
      }
    }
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

namespace {

/// Writes `s.w` in full by pairs of columns of the triangle, each pair of rows of the two in two registers of
/// two elements: `own(y)` of those in their places, `mirror(x, y)` of those turned, for their mirrors'
/// places, given both as `own` made them (x) and as loaded (y), and `diagonal(x)` of elements as the diagonal
/// takes them. Through pointers that step along, which the compiler keeps in registers, where the views'
/// indices spilled. `seen(x, y)` is shown every register of four lanes stored to the triangle's places or to
/// its diagonal's blocks, two at a time, or one as both where it stands alone: each of their elements is
/// an element of the triangle as `own` or `diagonal` makes it, or its mirror.
constexpr auto nothing_seen = [](auto, auto) VORN_INLINE_LAMBDA {};

/// A conjugate, at 256 bits by one exclusive or of the sign bit of each imaginary part, as a negation flips
/// it.
constexpr auto flipped = []<class V>(V y) VORN_INLINE_LAMBDA {
  if constexpr (V::lanes == 4) {
    using Bits [[gnu::vector_size(32)]] = long long;
    constexpr Bits imaginary_signs{0, std::numeric_limits<long long>::min(), 0,
                                   std::numeric_limits<long long>::min()};
    return V{typename V::Raw(Bits(y.raw) ^ imaginary_signs)};
  } else {
    return conjugated(y);
  }
};

template <class Seen = decltype(nothing_seen)>
VORN_INLINE void write_pairs(const SquareOut& s, auto own, auto mirror, auto diagonal, Seen seen = {}) {
  using P = Vec<double, Target, 4>;
  using One = Vec<double, Target, 2>;
  const Index order = s.a.rows(), lda = s.a.ld(), ldw = s.w.ld();
  const Complex64* a = s.a.data();
  Complex64* w = s.w.data();
  // The lanes of `x` and then `y` that `Lanes` name.
  auto pick = []<int... Lanes>(P x, P y, std::integer_sequence<int, Lanes...>) VORN_INLINE_LAMBDA {
    return P{__builtin_shufflevector(x.raw, y.raw, Lanes...)};
  };
  constexpr std::integer_sequence<int, 0, 1, 4, 5> firsts;
  constexpr std::integer_sequence<int, 2, 3, 6, 7> seconds;
  constexpr std::integer_sequence<int, 0, 1, 6, 7> first_second;
  // Rows i and i + 1 of the columns at `from` and `from + lda`, both of the stored triangle, to their places
  // at `to` and `to + ldw` and, turned, to the two columns of their mirrors at `across`.
  auto block = [&](const Complex64* from, Complex64* to, Complex64* across) VORN_INLINE_LAMBDA {
    const P x0 = load<P>(from), x1 = load<P>(from + lda), y0 = own(x0), y1 = own(x1);
    seen(y0, y1);
    store(y0, to);
    store(y1, to + ldw);
    store(mirror(pick(y0, y1, firsts), pick(x0, x1, firsts)), across);
    store(mirror(pick(y0, y1, seconds), pick(x0, x1, seconds)), across + ldw);
  };
  // The columns and rows before `even` go in pairs; an odd last one goes after them by itself.
  const Index even = order & ~Index{1};
  if (s.uplo == Uplo::lower) {
    for (Index j = 0; j < even; j += 2) {
      const Complex64* column = a + j * lda;
      Complex64* into = w + j * ldw;
      const P d0 = load<P>(column + j), y0 = own(d0), on = pick(diagonal(d0), y0, first_second),
              next = pick(mirror(y0, d0), diagonal(load<P>(column + lda + j)), seconds);
      seen(on, next);
      store(on, into + j);
      store(next, into + ldw + j);
      Complex64* across = w + j + (j + 2) * ldw;
      for (Index i = j + 2; i < even; i += 2, across += 2 * ldw) block(column + i, into + i, across);
    }
    // The last row, a pair of its elements at a time, and its mirror, the last column.
    const Complex64* row = a + even;
    Complex64* to = w + even;
    for (Index k = 0; even < order && k < even; k += 2, row += 2 * lda, to += 2 * ldw) {
      const One l0 = load<One>(row), l1 = load<One>(row + lda), x0 = own(l0), x1 = own(l1);
      const P both{__builtin_shufflevector(x0.raw, x1.raw, 0, 1, 2, 3)};
      seen(both, both);
      store(x0, to);
      store(x1, to + ldw);
      store(mirror(both, P{__builtin_shufflevector(l0.raw, l1.raw, 0, 1, 2, 3)}), w + even * ldw + k);
    }
  } else {
    for (Index j = 0; j < even; j += 2) {
      const Complex64* column = a + j * lda;
      Complex64* into = w + j * ldw;
      Complex64* across = w + j;
      for (Index i = 0; i < j; i += 2, across += 2 * ldw) block(column + i, into + i, across);
      const P d1 = load<P>(column + lda + j), y1 = own(d1),
              on = pick(diagonal(load<P>(column + j)), mirror(y1, d1), firsts),
              next = pick(y1, diagonal(d1), first_second);
      seen(on, next);
      store(on, into + j);
      store(next, into + ldw + j);
    }
    // The last column, a pair of its elements at a time, and its mirror, the last row.
    Complex64* across = w + even;
    for (Index i = 0; even < order && i < even; i += 2, across += 2 * ldw) {
      const P x = load<P>(a + even * lda + i), y = own(x), m = mirror(y, x);
      seen(y, y);
      store(y, w + even * ldw + i);
      store(One{__builtin_shufflevector(m.raw, m.raw, 0, 1)}, across);
      store(One{__builtin_shufflevector(m.raw, m.raw, 2, 3)}, across + ldw);
    }
  }
  if (even < order) {
    const One last = diagonal(load<One>(a + even * lda + even));
    const P twice{__builtin_shufflevector(last.raw, last.raw, 0, 1, 0, 1)};
    seen(twice, twice);
    store(last, w + even * ldw + even);
  }
}

}  // namespace

template <class Isa>
void write_out_in_pairs(const SquareOut& s) {
  const Complex64 alpha = s.alpha;
  if constexpr (Vec<double, Target>::lanes != 4) {
    // At 128 bits an element at a time, or alpha·A a column at a time.
    if (s.hermitian && s.times_alpha) return write_out_in_columns<Isa>(s);
    const bool upper = s.uplo == Uplo::upper;
    for (Index j = 0; j < s.a.rows(); ++j) {
      for (Index i = upper ? 0 : j + 1; i < (upper ? j : s.a.rows()); ++i) {
        const Complex64 x = s.a(i, j);
        s.w(i, j) = s.hermitian ? x : alpha * x;
        s.w(j, i) = s.hermitian ? conj(x) : alpha * x;
      }
      s.w(j, j) = s.hermitian ? Complex64(real(s.a(j, j))) : alpha * s.a(j, j);
    }
  } else if (s.hermitian) {
    if (!s.times_alpha)
      return write_pairs(
          s, unchanged, [&](auto x, auto) { return flipped(x); }, real_parts);
    // alpha·x in each place and alpha·conj(x) in the mirror's, each product as `times` forms it, as
    // `write_out_in_columns` forms them.
    auto scaled = [alpha](auto y) VORN_INLINE_LAMBDA { return times(alpha, y); };
    write_pairs(
        s, scaled, [&](auto, auto y) VORN_INLINE_LAMBDA { return scaled(flipped(y)); },
        [&](auto x) VORN_INLINE_LAMBDA { return scaled(real_parts(x)); });
  } else {
    // alpha·x: Re alpha·Re x - Im alpha·Im x, and Re alpha·Im x + Im alpha·Re x.
    auto scaled = [alpha]<class V>(V y) VORN_INLINE_LAMBDA {
      return sub_add(V::splat(alpha.re) * y, V::splat(alpha.im) * swap_pairs(y));
    };
    write_pairs(s, scaled, same, scaled);
  }
}
VORN_INSTANTIATE_FOR(write_out_in_pairs, Target);

namespace {

/// At 256 bits, A written out turned by pairs of columns (`write_pairs`), with `own`, `mirror` and `diagonal`
/// as `write_pairs` takes them. Returns whether any element written may be zero, as `write_by_columns` tells
/// it: the zeros of each two registers stored are asked at once (`pairs_zero_of_two`). A Hermitian A, a
/// column at a time, each mirror stored by itself, `ZHEMM('R','U', 2,27, ...)` took 527 ns, 180 of them the
/// write-out, and 499 so (131); `('R','U', 2,24, ...)` 398 and 372. Its conjugate is one exclusive or, and
/// its mirrors, conjugated twice, are the loads themselves: with the zeros asked a register at a time and the
/// diagonal's apart, writing that A out took 2,738 instructions a call against 1,876. A symmetric one by
/// columns, each product stored again in its mirror's place in halves of a register, took 4,862 against 2,642
/// (`ZSYMM('R','U', 2,24, ...)`), and at order 13 1,780 against 1,043. A template, so that the targets of
/// narrower registers never make it.
template <class Isa>
VORN_INLINE bool write_turned_in_pairs(const SquareOut& s, auto own, auto mirror, auto diagonal) {
  using P = Vec<double, Target, 4>;
  using Mask = decltype(P{}.raw == 0);
  // Lane e of `zeros` is set where both parts of an element are zero, -0 as well.
  Mask zeros{};
  // Generic, so that the targets of narrower registers, which never call it, never make it.
  auto seen = [&zeros](auto x, auto y) VORN_INLINE_LAMBDA { zeros |= pairs_zero_of_two(x, y); };
  write_pairs(s, own, mirror, diagonal, seen);
  return any_lane(zeros);
}

}  // namespace

template <class Isa>
bool write_out_turned(const SquareOut& s) {
  // Each element of a Hermitian A conjugated in its place, and in its mirror's as it lies: conjugated twice.
  constexpr auto as_loaded = [](auto, auto y) VORN_INLINE_LAMBDA { return y; };
  // 1·(alpha·y) with its product by the real part left out: that product is alpha·y itself.
  auto factor = [alpha = s.alpha]<class V>(V y) VORN_INLINE_LAMBDA {
    const V scaled = times(alpha, y);
    return scaled + swap_pairs(scaled) * (V::splat(0.0) * product_signs<V, false>());
  };
  if constexpr (Vec<double, Target>::lanes == 4) {
    if (s.hermitian) return write_turned_in_pairs<Isa>(s, flipped, as_loaded, real_parts);
    // Both triangles of factors, not asked for zeros: the path looks for them itself, a step at a time, at
    // less cost than the comparisons and their gathering beside this loop's stores, though with more
    // instructions (`ZSYMM('R','L', 2,42, ...)` wrote the square out in 7,405 instructions a call and took
    // 13,050 in the path, against 5,993 and 15,817 so; 956 ns against 913). One return: as two statements
    // the compiler laid the function out otherwise, and a row by an order of 11 to 30 took up to 1.16 times
    // as long.
    if (s.whole) return write_pairs(s, factor, same, factor), true;
  }
  if (s.hermitian) return write_by_columns<true, true>(s, conjugated, as_loaded, as_complex);
  return s.whole ? write_by_columns<true, true>(s, factor, same, as_complex)
                 : write_by_columns<false, true>(s, factor, same, as_complex);
}
VORN_INSTANTIATE_FOR(write_out_turned, Target);

}  // namespace vorn::blas::level3
