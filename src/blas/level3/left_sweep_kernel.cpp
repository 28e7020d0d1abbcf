// The double-complex product from the left by a symmetric or Hermitian A beside a few columns, in one sweep
// of A's stored triangle by pairs of its columns: each element of the triangle is loaded and formed once and
// serves both of its places, as a term of its own column's sum and as a multiple added to its row's.
#include "blas/level3/left_sweep.h"

#include <algorithm>
#include <cstddef>

#include "frame/elements.h"
#include "frame/opaque.h"

namespace vorn::blas::level3 {
namespace {

/// Elements of a column of A in a register, one element, and one element of each of two columns.
using Rows = Vec<double, Target>;
using One = Vec<double, Target, 2>;
using Pair = Vec<double, Target, 4>;

/// x·y for y given as `re`, (Re y, Re y) on each pair of lanes, and `im`, (-Im y, Im y): x·re + turned·im,
/// `turned` being x with its parts swapped. Each part is two rounded products and their sum.
template <Simd W>
VORN_INLINE W times_parts(W x, W turned, W re, W im) {
  return x * re + turned * im;
}

VORN_INLINE Pair joined(One x, One y) { return {__builtin_shufflevector(x.raw, y.raw, 0, 1, 2, 3)}; }

/// sum plus the terms of steps k, k + 1, ... of two columns, x of the one and y of the other, in order of k.
template <Simd W>
VORN_INLINE Pair in_order(Pair sum, W x, W y) {
  if constexpr (W::lanes == 2) {
    return sum + joined(x, y);
  } else {
    sum = sum + Pair{__builtin_shufflevector(x.raw, y.raw, 0, 1, 4, 5)};
    return sum + Pair{__builtin_shufflevector(x.raw, y.raw, 2, 3, 6, 7)};
  }
}

/// The parts of an element y of a column of B (alpha·B for a Hermitian A) as `times_parts` takes them, to
/// multiply an element of A in its stored place; and for a Hermitian A in its mirror's, where it is
/// conjugated: conj(x)·y is x·(Re y, -Re y) + turned·(Im y, Im y).
struct Parts {
  double re[2 * most_swept_order], im[2 * most_swept_order];
  double mirror_re[2 * most_swept_order], mirror_im[2 * most_swept_order];

  template <bool Hermitian>
  VORN_INLINE void set(Index k, Complex64 y) {
    re[2 * k] = re[2 * k + 1] = y.re;
    im[2 * k] = -y.im, im[2 * k + 1] = y.im;
    if constexpr (Hermitian) {
      mirror_re[2 * k] = y.re, mirror_re[2 * k + 1] = -y.re;
      mirror_im[2 * k] = mirror_im[2 * k + 1] = y.im;
    }
  }

  /// The parts for the mirror's place.
  template <bool Hermitian>
  VORN_INLINE const double* mirrored_re() const {
    return Hermitian ? mirror_re : re;
  }
  template <bool Hermitian>
  VORN_INLINE const double* mirrored_im() const {
    return Hermitian ? mirror_im : im;
  }
};

/// The sweep beside `N` columns. `sums[r]` holds column r's sums, element i at `sums[r] + i`: from zero for a
/// symmetric A, beta·C for a Hermitian one.
template <bool Hermitian, int N>
struct Sweep {
  const Complex64* a;
  Index lda;
  bool upper;
  Complex64 alpha;
  Complex64* sums[N];
  const Parts* parts[N];

  /// An element as the square written out holds it in its stored place: alpha·a, or a.
  template <Simd W>
  VORN_INLINE W formed(W x) const {
    if constexpr (Hermitian) {
      return x;
    } else {
      return times(alpha, x);
    }
  }

  VORN_INLINE One diagonal(Index j) const {
    const Complex64* x = a + j + j * lda;
    if constexpr (Hermitian) {
      return One{typename One::Raw{x->re, 0.0}};
    } else {
      return times(alpha, load<One>(x));
    }
  }

  /// Element e of A times element k of column r, in the stored place or the mirror's.
  template <bool Mirror>
  VORN_INLINE One term(One e, int r, Index k) const {
    const Parts& y = *parts[r];
    return times_parts(e, swap_pairs(e), One::load((Mirror ? y.mirrored_re<Hermitian>() : y.re) + 2 * k),
                       One::load((Mirror ? y.mirrored_im<Hermitian>() : y.im) + 2 * k));
  }

  /// Steps first, ... of the `2·Pairs` columns from j away from the diagonal, `end - first` a multiple of the
  /// rows of a register: each element adds its multiple to its row's sum, in order of the columns, and its
  /// term to its column's, in `of[g]` for pair g of the columns.
  template <int Pairs>
  VORN_INLINE void beside(Index j, Index first, Index end, Pair (*of)[N]) const {
    constexpr Index rows = Rows::lanes / 2;
    constexpr int cols = 2 * Pairs;
    // A copy, which the stores of the sums cannot change, so that its fields stay in registers.
    const Sweep self = *this;
    const Complex64* const column = self.a + j * self.lda;
    for (Index k = first; k < end; k += rows) {
      Rows e[cols], turned[cols];
      unrolled<cols>([&](auto q) VORN_INLINE_LAMBDA {
        e[q] = self.formed(load<Rows>(column + k + q * self.lda));
        turned[q] = swap_pairs(e[q]);
      });
      unrolled<N>([&](auto r) VORN_INLINE_LAMBDA {
        const Parts& y = *self.parts[r];
        Complex64* row = self.sums[r] + k;
        Rows sum = load<Rows>(row);
        // The parts of columns j, j + 1, ... at fixed offsets from one address, made anew at each step so
        // that the compiler does not hoist an address for each, which spilled them all from the registers.
        const double* at_j = y.re + 2 * j;
        Index step = k;
        opaque(at_j, step);
        constexpr Index to_im = offsetof(Parts, im) / sizeof(double);
        unrolled<cols>([&](auto q) VORN_INLINE_LAMBDA {
          sum = sum + times_parts(e[q], turned[q], both_halves<Rows>(at_j + 2 * q),
                                  both_halves<Rows>(at_j + to_im + 2 * q));
        });
        store(sum, row);
        const Rows re = Rows::load(y.mirrored_re<Hermitian>() + 2 * k),
                   im = Rows::load(y.mirrored_im<Hermitian>() + 2 * k);
        unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA {
          of[g][r] = in_order(of[g][r], times_parts(e[2 * g], turned[2 * g], re, im),
                              times_parts(e[2 * g + 1], turned[2 * g + 1], re, im));
        });
      });
    }
  }

  /// Steps j and j + 1 of the sums of columns j and j + 1.
  VORN_INLINE void diagonal_block(Index j, Pair (&of)[N]) const {
    const One first = diagonal(j), second = diagonal(j + 1);
    const One e = formed(load<One>(upper ? a + j + (j + 1) * lda : a + j + 1 + j * lda));
    unrolled<N>([&](auto r) VORN_INLINE_LAMBDA {
      // Element (j + 1, j) of the square is e in the lower triangle, and its mirror in the upper.
      of[r] = of[r] + joined(term<false>(first, r, j), upper ? term<true>(e, r, j) : term<false>(e, r, j));
      of[r] = of[r] + joined(upper ? term<false>(e, r, j + 1) : term<true>(e, r, j + 1),
                             term<false>(second, r, j + 1));
    });
  }

  /// The last line l of an odd order, after the others: column l in the upper triangle, row l in the lower.
  /// Each of its elements adds its multiple to its row's sum, as the last step there, and its term to line
  /// l's own sum.
  void last_line(Index l) const {
    const Complex64* line = upper ? a + l * lda : a + l;
    const Index apart = upper ? 1 : lda;
    One sum[N], odd[N];
    unrolled<N>([&](auto r) VORN_INLINE_LAMBDA {
      sum[r] = Hermitian ? load<One>(sums[r] + l) : One::zero();
      odd[r] = One::zero();
    });
    // Element i of the line stands at (i, l) of the square in the upper triangle, at (l, i) in the lower.
    auto step = [&](Index i, One(&to)[N]) VORN_INLINE_LAMBDA {
      const One e = formed(load<One>(line + i * apart));
      unrolled<N>([&](auto r) VORN_INLINE_LAMBDA {
        Complex64* row = sums[r] + i;
        store(load<One>(row) + (upper ? term<false>(e, r, l) : term<true>(e, r, l)), row);
        to[r] = to[r] + (upper ? term<true>(e, r, i) : term<false>(e, r, i));
      });
    };
    Index i = 0;
    if constexpr (!Hermitian) {
      for (; i + 1 < l; i += 2) step(i, sum), step(i + 1, odd);
      unrolled<N>([&](auto r) VORN_INLINE_LAMBDA { sum[r] = sum[r] + odd[r]; });
    }
    for (; i < l; ++i) step(i, sum);
    const One last = diagonal(l);
    unrolled<N>([&](auto r) VORN_INLINE_LAMBDA { store(sum[r] + term<false>(last, r, l), sums[r] + l); });
  }

  VORN_INLINE void load_sums(Pair (&of)[N], Index j) const {
    unrolled<N>([&](auto r) VORN_INLINE_LAMBDA { of[r] = load<Pair>(sums[r] + j); });
  }
  VORN_INLINE void store_sums(const Pair (&of)[N], Index j) const {
    unrolled<N>([&](auto r) VORN_INLINE_LAMBDA { store(of[r], sums[r] + j); });
  }

  /// Columns j and j + 1 to `even`.
  VORN_INLINE void pair_of_columns(Index j, Index even) const {
    Pair of[1][N];
    load_sums(of[0], j);
    if (upper) {
      beside<1>(j, 0, j, of);
      diagonal_block(j, of[0]);
    } else {
      diagonal_block(j, of[0]);
      beside<1>(j, j + 2, even, of);
    }
    store_sums(of[0], j);
  }

  /// Columns j to j + 3, two pairs that share each load of the sums of their rows, to `even`. Within the four
  /// rows of their diagonal, the second pair's elements beside the first's diagonal block follow that block
  /// in the upper triangle, and the first pair's precede the second's block in the lower.
  VORN_INLINE void four_columns(Index j, Index even) const {
    Pair of[2][N];
    load_sums(of[0], j);
    if (upper) {
      load_sums(of[1], j + 2);
      beside<2>(j, 0, j, of);
      diagonal_block(j, of[0]);
      store_sums(of[0], j);
      beside<1>(j + 2, j, j + 2, of + 1);
      diagonal_block(j + 2, of[1]);
    } else {
      diagonal_block(j, of[0]);
      beside<1>(j, j + 2, j + 4, of);
      load_sums(of[1], j + 2);
      diagonal_block(j + 2, of[1]);
      beside<2>(j, j + 4, even, of);
      store_sums(of[0], j);
    }
    store_sums(of[1], j + 2);
  }

  void run(Index order) const {
    const Index even = round_down(order, 2);
    Index j = 0;
    // By fours beside one column of C the sweep took as long or up to 7% longer (`ZHEMM('L','U', 100,1, ...)`
    // 2.34 µs against 2.52), beside two 3–4% less (`ZSYMM('L','L', 120,2, ...)` 7.76 against 7.49), beside
    // three 12% less (11.76 against 10.32).
    for (; N > 1 && j + 4 <= even; j += 4) four_columns(j, even);
    for (; j < even; j += 2) pair_of_columns(j, even);
    if (even < order) last_line(even);
  }
};

template <bool Hermitian, int N>
void sweep_of(const LeftSweep& s, Complex64* const* sums, const Parts* parts) {
  Sweep<Hermitian, N> sweep{s.a.data(), s.a.ld(), s.uplo == Uplo::upper, s.alpha, {}, {}};
  for (int r = 0; r < N; ++r) sweep.sums[r] = sums[r], sweep.parts[r] = parts + r;
  sweep.run(s.a.rows());
}

template <bool Hermitian>
void swept(const LeftSweep& s) {
  const Index order = s.a.rows(), n = s.c.cols();
  Parts parts[most_swept_columns];
  for (Index r = 0; r < n; ++r)
    for (Index k = 0; k < order; ++k) parts[r].set<Hermitian>(k, Hermitian ? s.alpha * s.b(k, r) : s.b(k, r));
  // A symmetric A's sums, from zero, go onto C at the end.
  Complex64 held[Hermitian ? 1 : most_swept_columns * most_swept_order];
  Complex64* sums[most_swept_columns];
  for (Index r = 0; r < n; ++r) {
    sums[r] = Hermitian ? s.c.col(r).data() : held + r * order;
    if (!Hermitian) std::fill(sums[r], sums[r] + order, Complex64(0));
  }
  switch (n) {
    case 1: sweep_of<Hermitian, 1>(s, sums, parts); break;
    case 2: sweep_of<Hermitian, 2>(s, sums, parts); break;
    default: sweep_of<Hermitian, 3>(s, sums, parts); break;
  }
  if constexpr (!Hermitian) {
    // C = 1·S, or beta·C + 1·S, each product as the multiply forms it with its alpha of one.
    const bool beta_zero = s.beta == 0.0;
    for (Index r = 0; r < n; ++r) {
      Complex64* c = s.c.col(r).data();
      for_each_run<Complex64, Target>(0, order, [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
        const V scaled = times(Complex64(1), load<V>(sums[r] + i));
        store(beta_zero ? scaled : times(s.beta, load<V>(c + i)) + scaled, c + i);
      });
    }
  }
}

}  // namespace

template <class Isa>
void sweep_left(const LeftSweep& s) {
  s.hermitian ? swept<true>(s) : swept<false>(s);
}
VORN_INSTANTIATE_FOR(sweep_left, Target);

}  // namespace vorn::blas::level3
