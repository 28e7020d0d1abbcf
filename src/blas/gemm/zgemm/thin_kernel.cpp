#include "blas/gemm/zgemm/thin_kernel.h"

#include "blas/gemm/tuning.h"
#include "frame/alignment.h"
#include "frame/elements.h"

namespace vorn::blas::zgemm {
namespace {

using V = Vec<double, Target>;

constexpr int vector_rows = per_register<Complex64, Target>;

/// A register of one row, for an odd last one.
using One = Vec<double, Target, 2>;

/// The parts of a scalar on every lane, and its imaginary part as i·x·Im takes it: i·(x·Im) is swap_pairs(x)
/// times (-Im, Im), since a product by -Im is the negated product by Im.
template <Simd R = V>
struct Parts {
  R re, im, turned;

  VORN_INLINE explicit Parts(Complex64 x)
      : re(R::splat(x.re)), im(R::splat(x.im)), turned(alternate(R::splat(-x.im), R::splat(x.im))) {}
  Parts() = default;
};

/// The steps of a vector of rows, and the first one's parts swapped once for the columns beside each other,
/// which a single step's Q takes. The steps load where they are used: loaded together first, a column of
/// four steps at a time ran at 0.94–0.98 of its speed with beta zero.
template <int Depth, Simd R>
struct RowSteps {
  const Complex64* a;
  R swapped;

  VORN_INLINE explicit RowSteps(const Complex64* at) : a(at), swapped(swap_pairs(load<R>(at))) {}
  VORN_INLINE R x(int k) const { return load<R>(a + pair * k); }
};

/// One column's sums on a vector of rows, as the medium kernel's tiles take them: paired columns in the order
/// of the depth, a single column its odd and its even steps apart, then the odd ones plus the even ones.
template <int Depth, bool Single, Simd R>
VORN_INLINE void sums(const RowSteps<Depth, R>& a, const Parts<R>* b, R& p, R& q) {
  // A sum that starts at -0 takes its first product unchanged.
  p = a.x(0) * b[0].re;
  q = a.x(0) * b[0].im;
  if constexpr (Single) {
    R odd_p = R::splat(0.0), odd_q = R::splat(0.0);
    unrolled<Depth - 1>([&](auto step) VORN_INLINE_LAMBDA {
      constexpr int k = step + 1;
      if constexpr (k % 2 == 0) {
        p = mul_add(a.x(k), b[k].re, p);
        q = mul_add(a.x(k), b[k].im, q);
      } else {
        odd_p = mul_add(a.x(k), b[k].re, odd_p);
        odd_q = mul_add(a.x(k), b[k].im, odd_q);
      }
    });
    p = odd_p + p;
    q = odd_q + q;
  } else {
    unrolled<Depth - 1>([&](auto step) VORN_INLINE_LAMBDA {
      constexpr int k = step + 1;
      p = mul_add(a.x(k), b[k].re, p);
      q = mul_add(a.x(k), b[k].im, q);
    });
  }
}

/// C = (P + beta·C) + i·Q, or (P + i·Q) + beta·C, on one vector of rows. `old` is beta·C's C. i·Q is (-Im Q,
/// Re Q): its parts enter as a subtraction from the real part and an addition to the imaginary one.
template <int Depth, bool Single, Simd R>
VORN_INLINE R value(const RowSteps<Depth, R>& a, const Parts<R>* b, R old, const Parts<R>& beta,
                    bool beta_last) {
  R scaled = mul_add(old, beta.re, swap_pairs(old) * beta.turned);
  R p, swapped_q;
  if constexpr (Depth == 1 && !Single) {
    // Q is a single product.
    p = a.x(0) * b[0].re;
    swapped_q = a.swapped * b[0].im;
  } else {
    R q;
    sums<Depth, Single>(a, b, p, q);
    swapped_q = swap_pairs(q);
  }
  return beta_last && !Single ? sub_add(p, swapped_q) + scaled : sub_add(p + scaled, swapped_q);
}

/// Columns j, ..., j + Cols - 1 of C, which share their loads of A. A beta of zero found C cleared: its C is
/// +0, which is not read. Where C's columns crowd one set of the cache, four vectors of rows are unrolled:
/// two, as elsewhere, took `ZGEMM('N','N', 4,100,1, ...)` with beta 1 and LDC 256 540 ns against 425, and
/// four took the same call with LDC 4 226 ns against 194.
template <int Depth, bool Single, bool Cleared, bool BetaLast, int Cols = 1, bool Crowded = false>
VORN_INLINE void column(const ThinSlice& s, Index j, const Parts<>& beta) {
  constexpr Index stride = pair * Depth;
  // In locals, which the stores to C cannot change.
  const Index rows = s.c.rows();
  const Complex64* a = s.a;
  Parts<> b[Cols][Depth];
  Complex64* c[Cols];
  unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
    unrolled<Depth>([&](auto k) VORN_INLINE_LAMBDA { b[t][k] = Parts<>(s.b(k, j + t)); });
    c[t] = s.c.col(j + t).data();
  });
  // Row i's steps lie at a + (i / 2)·stride + i % 2, in pairs of rows.
  auto at = [a](Index i) VORN_INLINE_LAMBDA { return a + i / pair * stride + i % pair; };
  auto vector_at = [&](Index i) VORN_INLINE_LAMBDA {
    const RowSteps<Depth, V> x(at(i));
    unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
      V old = Cleared ? V::splat(0.0) : load<V>(c[t] + i);
      store(value<Depth, Single>(x, b[t], old, beta, BetaLast), c[t] + i);
    });
  };
  Index i = 0;
  if constexpr (Crowded) {
#pragma GCC unroll 4
    for (; i + vector_rows <= rows; i += vector_rows) vector_at(i);
  } else {
#pragma GCC unroll 2
    for (; i + vector_rows <= rows; i += vector_rows) vector_at(i);
  }
  if constexpr (vector_rows > 1) {
    if (i == rows) return;
    // The odd last row, in a register of one, each part through the operations of its lane above: a copy of
    // it in the first lane of a full register would be read before the copy's stores reach the cache.
    // Its parts of B and beta are the first halves of the full registers' (`ZGEMM('N','N', 5,116,3, ...)`
    // took 593 ns with them formed anew from B, and 497 so).
    auto first_half = [](const Parts<>& x) VORN_INLINE_LAMBDA {
      Parts<One> h;
      h.re = half<0>(x.re);
      h.im = half<0>(x.im);
      h.turned = half<0>(x.turned);
      return h;
    };
    const RowSteps<Depth, One> x(at(i));
    const Parts<One> by = first_half(beta);
    unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
      Parts<One> b_one[Depth];
      unrolled<Depth>([&](auto k) VORN_INLINE_LAMBDA { b_one[k] = first_half(b[t][k]); });
      const One old = Cleared ? One::splat(0.0) : load<One>(c[t] + i);
      store(value<Depth, Single>(x, b_one, old, by, BetaLast), c[t] + i);
    });
  }
}

/// The paired columns go two at a time up to this depth, which halves the frame of a column, and a single
/// step's Q swaps each register of A once for both (`ZGEMM('N','N', 6,100,1, ...)` 1.40–1.44 times as fast,
/// 64×100×1 1.04–1.30, 6×100×3 1.11–1.24). At four steps their factors outgrow the registers (0.91–1.01).
constexpr int deepest_paired_columns = 3;

template <int Depth, bool Cleared, bool BetaLast>
[[gnu::noinline]] void columns(const ThinSlice& s) {
  const Parts<> beta(s.beta);
  Index cols = s.c.cols(), paired = round_down(cols, pair);
  // Where C's columns all fall in one set of the first-level cache, a column at a time: two at a time, whose
  // stores go to two lines of the set that holds every column's, took `ZGEMM('C','C', 4,74,1, ...)` with
  // LDC 256 618–743 ns, and one at a time 252–300 (with LDC 128 and 255, 148–157 two at a time and 197–205
  // one at a time).
  const bool crowded = real_gemm::thin_path.row_sets<Complex64>(s.c.ld()) == 1;
  if (crowded) {
    for (Index j = 0; j < paired; ++j) column<Depth, false, Cleared, BetaLast, 1, true>(s, j, beta);
  } else if (Depth <= deepest_paired_columns) {
    for (Index j = 0; j < paired; j += pair) column<Depth, false, Cleared, BetaLast, pair>(s, j, beta);
  } else {
    for (Index j = 0; j < paired; ++j) column<Depth, false, Cleared, BetaLast>(s, j, beta);
  }
  if (paired < cols) column<Depth, true, Cleared, BetaLast>(s, paired, beta);
}

template <int Depth>
void columns(const ThinSlice& s, bool beta_last) {
  if (s.beta == 0.0) return beta_last ? columns<Depth, true, true>(s) : columns<Depth, true, false>(s);
  beta_last ? columns<Depth, false, true>(s) : columns<Depth, false, false>(s);
}

// The narrow path

/// An element of alpha·op(B) as a step of the narrow path takes it, in registers of type R: apart, in pairs,
/// and its pair swapped.
template <Simd R = V>
struct Step {
  R re, im, both, swapped;

  VORN_INLINE explicit Step(Complex64 x)
      : re(R::splat(x.re)),
        im(R::splat(x.im)),
        both(alternate(R::splat(x.re), R::splat(x.im))),
        swapped(alternate(R::splat(x.im), R::splat(x.re))) {}
  Step() = default;
};

/// Rows i, ... of op(A) at step k.
template <Op OpA, Simd R = V>
VORN_INLINE R a_at(Matrix<const Complex64> a, Index i, Index k) {
  if constexpr (OpA == Op::none) {
    return load<R>(a.data() + i + k * a.ld());
  } else {
    R x = load_pieces<R, 2>(as_reals(a.data() + k + i * a.ld()), 2 * a.ld());
    return OpA == Op::adjoint ? alternate(x, -x) : x;
  }
}

/// The real part adds Re a·Re b and then subtracts Im a·Im b; the imaginary part adds Im a·Re b and then Re
/// a·Im b, or, in the column that gathers, these two the other way round.
template <bool Gathering, Simd R>
VORN_INLINE R add_step(R c, R a, const Step<R>& b) {
  if constexpr (Gathering) {
    c = c + duplicate_even(a) * b.both;
    return sub_add(c, duplicate_odd(a) * b.swapped);
  } else {
    c = c + a * b.re;
    return sub_add(c, swap_pairs(a) * b.im);
  }
}

/// Which beta C is scaled by: 0 clears it unread, 1 leaves it, and any other multiplies as `scale` does.
enum class Beta { zero, one, other };

/// Columns j, ..., j + Cols - 1, which share their loads of A.
template <Op OpA, int Depth, Beta Kind, bool Gathering, int Cols = 1>
VORN_INLINE void narrow_columns_at(const NarrowThinSlice& s, Matrix<const Complex64> a, Index j,
                                   const Step<>& beta) {
  Step<> b[Cols][Depth];
  Complex64* c[Cols];
  unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
    unrolled<Depth>([&](auto k) VORN_INLINE_LAMBDA { b[t][k] = Step<>(s.b[(j + t) * s.b_ld + k]); });
    c[t] = s.c.col(j + t).data();
  });
  auto update = [&]<Simd R>(R old, const R(&x)[Depth], const Step<R>(&column)[Depth],
                            const Step<R>& by) VORN_INLINE_LAMBDA {
    R sum = old;
    if constexpr (Kind == Beta::zero) sum = R::splat(0.0);
    if constexpr (Kind == Beta::other) sum = sub_add(old * by.re, swap_pairs(old) * by.im);
    unrolled<Depth>([&](auto k) VORN_INLINE_LAMBDA { sum = add_step<Gathering>(sum, x[k], column[k]); });
    return sum;
  };
  const Index rows = s.c.rows();
  Index i = 0;
#pragma GCC unroll 2
  for (; i + vector_rows <= rows; i += vector_rows) {
    V x[Depth];
    unrolled<Depth>([&](auto k) VORN_INLINE_LAMBDA { x[k] = a_at<OpA>(a, i, k); });
    unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
      V old = Kind == Beta::zero ? V::splat(0.0) : load<V>(c[t] + i);
      store(update(old, x, b[t], beta), c[t] + i);
    });
  }
  if constexpr (vector_rows > 1) {
    if (i == rows) return;
    // The odd last row, in a register of one, each part through the operations of its lanes above: a copy
    // of it in the first lane of a full register would be read before the copy's stores reach the cache.
    Step<One> b_one[Cols][Depth];
    unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
      unrolled<Depth>([&](auto k) VORN_INLINE_LAMBDA { b_one[t][k] = Step<One>(s.b[(j + t) * s.b_ld + k]); });
    });
    One x[Depth];
    unrolled<Depth>([&](auto k) VORN_INLINE_LAMBDA { x[k] = a_at<OpA, One>(a, i, k); });
    const Step<One> by(s.beta);
    unrolled<Cols>([&](auto t) VORN_INLINE_LAMBDA {
      One old = Kind == Beta::zero ? One::splat(0.0) : load<One>(c[t] + i);
      store(update(old, x, b_one[t], by), c[t] + i);
    });
  }
}

/// Aligned, so that the code before it moves it by whole lines only: placed otherwise, with the same
/// instructions, the products of four rows and four steps ran at 0.77 to 0.83 of their speed.
template <Op OpA, int Depth, Beta Kind>
[[gnu::noinline, gnu::aligned(64)]] void narrow_columns(const NarrowThinSlice& s, Matrix<const Complex64> a) {
  const Step<> beta(s.beta);
  narrow_columns_at<OpA, Depth, Kind, true>(s, a, 0, beta);
  Index j = 1;
  for (; j + 2 <= s.c.cols(); j += 2) narrow_columns_at<OpA, Depth, Kind, false, 2>(s, a, j, beta);
  if (j < s.c.cols()) narrow_columns_at<OpA, Depth, Kind, false>(s, a, j, beta);
}

/// The rows of a transposed A that are turned at once: a few kilobytes on the stack.
constexpr Index most_turned_rows = 128;

/// From this many elements of C a transposed A is turned whatever its leading dimension: the kernel then
/// loads each register of it whole, where in place it took two pieces for each chunk of columns
/// (`ZGEMM('T','N', 64,32,1, ...)` 1.17 times as fast turned, 32×16×1 1.04; 8×8×1 at 0.84, 16×4×1 0.86).
constexpr Index least_turned_elements = 512;

/// op(A) of a transposed A, `Depth` steps of `rows` rows as it would lie, conjugated where A is, a register
/// of rows at a time, in the operations by which the kernel loads it in place, so that each of its loads
/// then finds one store whole.
template <int Depth, Op OpA>
VORN_INLINE void turn(Matrix<const Complex64> a, Index rows, Complex64* to) {
  unrolled<Depth>([&](auto k) VORN_INLINE_LAMBDA {
    Index i = 0;
    for (; i + vector_rows <= rows; i += vector_rows) store(a_at<OpA>(a, i, k), to + k * rows + i);
    if (i < rows) store(a_at<OpA, One>(a, i, k), to + k * rows + i);
  });
}

/// A transposed A is turned first where its rows crowd the sets of the first-level cache, whose lines each
/// chunk of columns would read again from the second (`ZGEMM('T','C', 57,35,1, ..., A,128, ...)` took 2.7
/// times as long in place), or beside enough columns, a band of rows at a time. The kernel's rows are
/// independent, so the bands change no element's operations. Apart, so that the calls that read A in place
/// set up no buffer.
template <Op OpA, int Depth, Beta Kind>
[[gnu::noinline]] void turned_columns(const NarrowThinSlice& s) {
  const Matrix<const Complex64> a = s.a.stored;
  alignas(cache_line_bytes) Complex64 turned[Depth * most_turned_rows];
  for (auto [rows, below] : blocks(s.c.rows(), most_turned_rows)) {
    turn<Depth, OpA>(a(all, rows), rows.size(), turned);
    NarrowThinSlice band = s;
    band.c = s.c(rows, all);
    narrow_columns<Op::none, Depth, Kind>(band,
                                          Matrix<const Complex64>{turned, rows.size(), Depth, rows.size()});
  }
}

template <Op OpA, int Depth, Beta Kind>
void narrow_columns(const NarrowThinSlice& s) {
  const Index m = s.c.rows();
  if (OpA == Op::none || (m * s.c.cols() < least_turned_elements &&
                          !real_gemm::thin_path.crowds_sets<Complex64>(m, s.a.stored.ld())))
    return narrow_columns<OpA, Depth, Kind>(s, s.a.stored);
  turned_columns<OpA, Depth, Kind>(s);
}

template <Op OpA, int Depth>
void narrow_columns(const NarrowThinSlice& s) {
  if (s.beta == 0.0) return narrow_columns<OpA, Depth, Beta::zero>(s);
  if (s.beta == 1.0) return narrow_columns<OpA, Depth, Beta::one>(s);
  narrow_columns<OpA, Depth, Beta::other>(s);
}

template <Op OpA>
void narrow_columns(const NarrowThinSlice& s) {
  switch (s.depth) {
    case 1: return narrow_columns<OpA, 1>(s);
    case 2: return narrow_columns<OpA, 2>(s);
    case 3: return narrow_columns<OpA, 3>(s);
    default: return narrow_columns<OpA, 4>(s);
  }
}

}  // namespace

template <class Isa>
void narrow_thin_kernel(const NarrowThinSlice& s) {
  switch (s.a.op) {
    case Op::none: return narrow_columns<Op::none>(s);
    case Op::transpose: return narrow_columns<Op::transpose>(s);
    default: return narrow_columns<Op::adjoint>(s);
  }
}
VORN_INSTANTIATE_FOR(narrow_thin_kernel, Target);

template <class Isa>
void thin_kernel(const Rounding& rounding, const ThinSlice& s) {
  static_assert(thin_depth == 4);
  switch (s.depth) {
    case 1: return columns<1>(s, rounding.beta_last);
    case 2: return columns<2>(s, rounding.beta_last);
    case 3: return columns<3>(s, rounding.beta_last);
    default: return columns<4>(s, rounding.beta_last);
  }
}
VORN_INSTANTIATE_FOR(thin_kernel, Target);

}  // namespace vorn::blas::zgemm
