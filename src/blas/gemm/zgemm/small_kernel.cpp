#include "blas/gemm/zgemm/small_kernel.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "frame/elements.h"
#include "frame/interleave.h"
#include "frame/opaque.h"

namespace vorn::blas::zgemm {

template <class Isa>
void add_multiple(Complex64 factor, const Complex64* a, Complex64* c, Index m) {
  for_each_run<Complex64, Target>(0, m, [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
    store(load<V>(c + i) + times(factor, load<V>(a + i)), c + i);
  });
}
VORN_INSTANTIATE_FOR(add_multiple, Target);

/// c(i) = beta·c(i) for i < m, for a beta other than zero.
template <class Isa>
VORN_INLINE void scale_elements(Complex64 beta, Complex64* c, Index m) {
  for_each_run<Complex64, Target>(
      0, m, [&]<class V>(Index i, V) VORN_INLINE_LAMBDA { store(times(beta, load<V>(c + i)), c + i); });
}

template <class Isa>
void scale_columns(Complex64 beta, Matrix<Complex64> c) {
  for (Index j = 0; j < c.cols(); ++j) scale_elements<Isa>(beta, c.col(j).data(), c.rows());
}
VORN_INSTANTIATE_FOR(scale_columns, Target);

namespace {

/// All ones in both lanes of each element of y whose two parts are zero, else zeros, as `choose` takes it.
template <Simd W>
VORN_INLINE W zeros_of(W y) {
  if constexpr (W::lanes == 4) {
    const __m256d zero = _mm256_cmp_pd(y.raw, _mm256_setzero_pd(), _CMP_EQ_OQ);
    return {_mm256_and_pd(zero, _mm256_permute_pd(zero, 0b0101))};
  } else {
    const __m128d zero = _mm_cmpeq_pd(y.raw, _mm_setzero_pd());
    return {_mm_and_pd(zero, _mm_shuffle_pd(zero, zero, 1))};
  }
}

/// All ones in each lane of y that is zero, else zeros.
template <Simd W>
VORN_INLINE W zero_lanes(W y) {
  if constexpr (W::lanes == 4) {
    return {_mm256_cmp_pd(y.raw, _mm256_setzero_pd(), _CMP_EQ_OQ)};
  } else {
    return {_mm_cmpeq_pd(y.raw, _mm_setzero_pd())};
  }
}

/// The lanes that are all ones in either mask.
template <Simd W>
VORN_INLINE W either(W a, W b) {
  if constexpr (W::lanes == 4) {
    return {_mm256_or_pd(a.raw, b.raw)};
  } else {
    return {_mm_or_pd(a.raw, b.raw)};
  }
}

/// The lanes that are all ones in both masks.
template <Simd W>
VORN_INLINE W both(W a, W b) {
  if constexpr (W::lanes == 4) {
    return {_mm256_and_pd(a.raw, b.raw)};
  } else {
    return {_mm_and_pd(a.raw, b.raw)};
  }
}

/// Whether any lane of `mask` is all ones.
template <Simd W>
VORN_INLINE bool any_of(W mask) {
  if constexpr (W::lanes == 4) {
    return _mm256_movemask_pd(mask.raw) != 0;
  } else {
    return _mm_movemask_pd(mask.raw) != 0;
  }
}

/// The lanes of `chosen` where `mask` is all ones, else those of `other`.
template <Simd W>
VORN_INLINE W choose(W mask, W chosen, W other) {
  if constexpr (W::lanes == 4) {
    return {_mm256_blendv_pd(other.raw, chosen.raw, mask.raw)};
  } else {
    return {_mm_or_pd(_mm_and_pd(mask.raw, chosen.raw), _mm_andnot_pd(mask.raw, other.raw))};
  }
}

/// An operand read where it lies: `Turned` where it is a square written out in full with each element in its
/// mirror's place, of `Factors` where those are the factors, and where not `Zeros`, none of them zero.
template <bool Factors = false, bool Zeros = true, bool Turned = Factors>
struct Lying {
  static constexpr bool factors = Factors, zeros = Zeros, turned = Turned;
};

template <class Source>
constexpr bool is_lying = false;
template <bool Factors, bool Zeros, bool Turned>
constexpr bool is_lying<Lying<Factors, Zeros, Turned>> = true;

/// An operand that is a symmetric or Hermitian square, read from its triangle: each element as
/// `element_of` forms it. Rows whose elements all lie in the triangle are read across its columns, those
/// whose elements all stand for their mirrors down a column; only the few that cross the diagonal are
/// formed an element at a time. A triangle of `Factors` holds each element's factor as the kernels take it,
/// and where not `Zeros`, none of them zero.
template <bool Hermitian, bool Factors = false, bool Zeros = true>
struct FromTriangle {
  static constexpr bool factors = Factors, zeros = Zeros;
  const Triangle& square;

  /// Of the elements of a register in the triangle, and of their mirrors.
  template <Simd W>
  struct Forms {
    W re, im;
    VORN_INLINE W stored(W y) const { return Hermitian || Factors ? y : sub_add(re * y, im * swap_pairs(y)); }
    VORN_INLINE W mirrored(W y) const { return Hermitian ? alternate(y, -y) : stored(y); }
  };

  /// Put together in registers: stored one at a time and loaded as one, the elements waited on the stores.
  template <Simd W>
  VORN_INLINE W row(Index k, Index j) const {
    using One = Vec<double, Target, 2>;
    auto element = [&](Index l) VORN_INLINE_LAMBDA {
      const Complex64 x = Factors ? factor_of(square, k, j + l) : element_of(square, k, j + l);
      return One{typename One::Raw{x.re, x.im}};
    };
    if constexpr (W::lanes == 2) {
      return W{element(0).raw};
    } else {
      return W{__builtin_shufflevector(element(0).raw, element(1).raw, 0, 1, 2, 3)};
    }
  }

  /// `body(first, end, load, conjugates)` for each band of the steps of the columns from j, in turn:
  /// `load(k, col)` gives the register of row k from column col, and where `conjugates` (a constant) is true,
  /// the conjugate of it is to be taken.
  template <Simd W>
  VORN_INLINE void in_bands(Index depth, Index j, Index width, const auto& body) const {
    const Complex64* a = square.a.data();
    const Index lda = square.a.ld(), below = std::clamp(j, Index{0}, depth),
                above = std::clamp(j + width, below, depth);
    const Forms<W> forms{W::splat(square.scale.re), W::splat(square.scale.im)};
    // Rows above the columns' diagonal elements in the upper triangle, or below them in the lower.
    auto across = [=](Index k, Index col) VORN_INLINE_LAMBDA {
      return forms.stored(load_pieces<W, 2>(as_reals(a + k + col * lda), 2 * lda));
    };
    auto down = [=](Index k, Index col)
                    VORN_INLINE_LAMBDA { return forms.mirrored(load<W>(a + col + k * lda)); };
    // Of a Hermitian one, a band of mirrors alone as they lie, to be conjugated: the parted step forms
    // alpha·conj(y) as it forms alpha·conj(b) of a conjugated B, with the same bits, where the conjugate took
    // an exclusive or and a blend for each register beside the step's products and additions
    // (`ZHEMM('R','L', 2,42, ...)` 1,055 ns so, 944 now).
    constexpr bool conjugates = Hermitian && !Factors;
    auto mirrors = [=](Index k, Index col) VORN_INLINE_LAMBDA {
      if constexpr (conjugates) {
        return load<W>(a + col + k * lda);
      } else {
        return down(k, col);
      }
    };
    constexpr std::bool_constant<conjugates> mirrored{};
    constexpr std::false_type as_loaded{};
    const bool upper = square.uplo == Uplo::upper;
    // Across the diagonal each register of the rows is one of the others, or crosses it too.
    auto crossing = [=, this](Index k, Index col) VORN_INLINE_LAMBDA {
      constexpr Index count = W::lanes / 2;
      if (k < col) return upper ? across(k, col) : down(k, col);
      if (k >= col + count) return upper ? down(k, col) : across(k, col);
      return row<W>(k, col);
    };
    upper ? body(0, below, across, as_loaded) : body(0, below, mirrors, mirrored);
    body(below, above, crossing, as_loaded);
    upper ? body(above, depth, mirrors, mirrored) : body(above, depth, across, as_loaded);
  }
};

/// `body(source)` for the source of `square`, or where it is null, for the operand where it lies.
VORN_INLINE void with_source(const Triangle* square, const auto& body) {
  if (square == nullptr) return body(Lying<>{});
  if (square->whole && !square->factors)
    return square->zeros ? body(Lying<false, true, true>{}) : body(Lying<false, false, true>{});
  if (square->factors) {
    if (square->whole) return square->zeros ? body(Lying<true>{}) : body(Lying<true, false>{});
    return square->zeros ? body(FromTriangle<false, true>{*square})
                         : body(FromTriangle<false, true, false>{*square});
  }
  square->hermitian ? body(FromTriangle<true>{*square}) : body(FromTriangle<false>{*square});
}

/// Whether the beta of `s` is zero or one, told once for all the groups of columns, both parts at once and
/// each as `==` tells it (-0 is zero, NaN neither): told in each group, after the stores of the one before,
/// beta was loaded and compared part by part again.
struct BetaIs {
  bool zero, one;
  VORN_INLINE BetaIs(bool zero, bool one) : zero(zero), one(one) {}
  VORN_INLINE explicit BetaIs(const ShortColumns& s) {
    const __m128d beta = _mm_loadu_pd(&s.beta.re);
    zero = _mm_movemask_pd(_mm_cmpeq_pd(beta, _mm_setzero_pd())) == 3;
    one = _mm_movemask_pd(_mm_cmpeq_pd(beta, _mm_set_pd(0.0, 1.0))) == 3;
  }
};

/// The steps of the depth whose factors `few_columns`, and the pairs of groups beside a B as it lies, form
/// at once, for all the rows.
constexpr Index factor_steps = 32;

/// From these depths two and three rows beside a B as it lies form the factors of a block of steps first,
/// down the columns of B, and keep them by parts: the step then loads each part of four columns whole. A
/// single row, whose factors serve it alone, ran slower so at every depth (0.6–0.97).
constexpr Index least_parted_pair_depth = 10, least_parted_three_depth = 8;

/// Whether the factors of a block go first, for a B that lies in pieces or whole (transposed): beside a
/// whole one only three rows gain so, from the same depth, where the step no longer tests each register
/// for zeros (`ZGEMM('N','T', 3,61,40, ...)` 1.16 times as fast, 3×100×100 1.07–1.09, 3×61×4 0.99–1.03);
/// two rows ran as fast at a depth of 8 to 40, and slower beyond and below (2×100×100 0.94–0.95).
template <int Rows>
VORN_INLINE constexpr bool factors_first(Index depth, bool whole) {
  if (whole) return Rows == 3 && depth >= least_parted_three_depth;
  return depth >= (Rows == 3 ? least_parted_three_depth : least_parted_pair_depth);
}

/// The factors alpha·b, or alpha·conj(b) where `Conjugate`, of `Pairs` pairs of groups of two columns over a
/// block of steps, kept by parts as the short columns part them: the real parts of columns j, j + 2, j + 1
/// and j + 3 in one register, their imaginary parts in another, each part as the step forms it from b.
/// Where an element of b is zero, the lanes of its column in `skipped`.
template <Simd W, int Pairs, bool Conjugate>
struct PartedFactors {
  W re[factor_steps][Pairs], im[factor_steps][Pairs];
  W skipped[factor_steps][Pairs];
  /// Whether any step of the block has a zero of b: where none has, `skipped` is not written.
  bool skips;

  /// The parts of the factors of the parts of b: Re alpha·Re b - Im alpha·Im b, and Re alpha·Im b + Im
  /// alpha·Re b, or of conj(b) Re alpha·Re b + Im alpha·Im b, and Im alpha·Re b - Re alpha·Im b.
  template <Simd R>
  VORN_INLINE static std::array<R, 2> of(R re, R im, R by_re, R by_im) {
    if constexpr (Conjugate) return {by_re * re + by_im * im, by_im * re - by_re * im};
    return {by_re * re - by_im * im, by_re * im + by_im * re};
  }

  /// `b` is step 0 of the first column; its steps lie `down` elements apart and its columns `across`. A
  /// transposed B, whose columns lie side by side, is read a step at a time, and one as it lies down the
  /// columns, two steps a register.
  VORN_INLINE void form(const Complex64* b, Index down, Index across, Index depth, W by_re, W by_im) {
    W zeros = W::zero();
    if (across == 1) {
      for (Index k = 0; k < depth; ++k) {
        unrolled<Pairs>([&](auto p) VORN_INLINE_LAMBDA {
          const Complex64* row = b + k * down + 4 * p;
          const W low = load<W>(row), high = load<W>(row + 2), y_re = interleave<0, 2>(low, high),
                  y_im = interleave<1, 2>(low, high);
          zeros = either(zeros, zero_lanes(y_re + y_im));
          const auto [f_re, f_im] = of(y_re, y_im, by_re, by_im);
          re[k][p] = f_re, im[k][p] = f_im;
        });
      }
      skips = any_of(zeros);
    } else {
      skips = form_down(b, across, depth, by_re, by_im);
    }
    if (!skips) return;
    // Which lanes of each step skip, as the step tells them from b where it lies.
    for (Index step = 0; step < depth; ++step) {
      unrolled<Pairs>([&](auto p) VORN_INLINE_LAMBDA {
        const Complex64* row = b + step * down + 4 * p * across;
        const W low = zeros_of(load_pieces<W, 2>(as_reals(row), 2 * across)),
                high = zeros_of(load_pieces<W, 2>(as_reals(row + 2 * across), 2 * across));
        skipped[step][p] = interleave<0, 2>(low, high);
      });
    }
  }

  /// The same down the columns of a B as it lies, which lie `ld` elements apart; whether an element's parts
  /// sum to zero: those of every zero of b, and seldom another.
  VORN_INLINE bool form_down(const Complex64* b, Index ld, Index depth, W by_re, W by_im) {
    using H = typename W::Half;
    W zeros = W::zero();
    // The real and imaginary parts of columns j and j + 2 of a pair, then of j + 1 and j + 3, over two steps
    // or one in registers R: lanes of step k in the low half, of step k + 1 in the high.
    auto parts = [&]<Simd R>(Index k, int p, R) VORN_INLINE_LAMBDA {
      const Complex64* column = b + k + 4 * p * ld;
      const R first = load<R>(column), second = load<R>(column + ld), third = load<R>(column + 2 * ld),
              fourth = load<R>(column + 3 * ld);
      return std::array<R, 4>{interleave<0, 2>(first, third), interleave<1, 2>(first, third),
                              interleave<0, 2>(second, fourth), interleave<1, 2>(second, fourth)};
    };
    Index k = 0;
    for (; k + 2 <= depth; k += 2) {
      unrolled<Pairs>([&](auto p) VORN_INLINE_LAMBDA {
        const auto [re_first, im_first, re_second, im_second] = parts(k, p, W{});
        zeros = either(zeros, either(zero_lanes(re_first + im_first), zero_lanes(re_second + im_second)));
        const auto [f_re_first, f_im_first] = of(re_first, im_first, by_re, by_im);
        const auto [f_re_second, f_im_second] = of(re_second, im_second, by_re, by_im);
        // Step k's halves, then step k + 1's.
        auto put = [&](W(&to)[factor_steps][Pairs], W first, W second) VORN_INLINE_LAMBDA {
          double* now = reinterpret_cast<double*>(&to[k][p]);
          double* next = reinterpret_cast<double*>(&to[k + 1][p]);
          half<0>(first).store(now), half<0>(second).store(now + 2);
          half<1>(first).store(next), half<1>(second).store(next + 2);
        };
        put(re, f_re_first, f_re_second);
        put(im, f_im_first, f_im_second);
      });
    }
    bool zeros_of_b = any_of(zeros);
    if (k < depth) {
      const H by_re_half = half<0>(by_re), by_im_half = half<0>(by_im);
      unrolled<Pairs>([&](auto p) VORN_INLINE_LAMBDA {
        const auto [re_first, im_first, re_second, im_second] = parts(k, p, H{});
        if (any_of(either(zero_lanes(re_first + im_first), zero_lanes(re_second + im_second))))
          zeros_of_b = true;
        const auto [f_re_first, f_im_first] = of(re_first, im_first, by_re_half, by_im_half);
        const auto [f_re_second, f_im_second] = of(re_second, im_second, by_re_half, by_im_half);
        double* now_re = reinterpret_cast<double*>(&re[k][p]);
        double* now_im = reinterpret_cast<double*>(&im[k][p]);
        f_re_first.store(now_re), f_re_second.store(now_re + 2);
        f_im_first.store(now_im), f_im_second.store(now_im + 2);
      });
    }
    return zeros_of_b;
  }
};

/// Columns j, ... of `s`, as many as `Groups` registers W hold, of `Rows` elements: element i of each in one
/// register of its group. The groups share each element of A. An even count of groups goes by pairs, each
/// pair's real parts in one register and its imaginary parts in the other, so that no lane is shuffled
/// within a step but to part the loads of B; each part of each product is formed as with the parts side by
/// side, the terms of a sum in either order.
template <int Rows, int Groups, bool ConjugateB, Simd W, class Source>
VORN_INLINE void short_columns(const ShortColumns& s, const Source& source, BetaIs beta, Index j) {
  constexpr int cols = W::lanes / 2;
  // A single row of factors formed beforehand takes as many shuffles side by side, and no parting.
  constexpr bool parted = Groups % 2 == 0 && !(Rows == 1 && Source::factors);
  // alpha·conj(y) as alpha·y' forms it for y' = conj(y), whose signs go into alpha's lanes: a product
  // changes sign exactly with one of its factors.
  const W alpha_re =
              ConjugateB ? alternate(W::splat(s.alpha.re), W::splat(-s.alpha.re)) : W::splat(s.alpha.re),
          alpha_im =
              ConjugateB ? alternate(W::splat(-s.alpha.im), W::splat(s.alpha.im)) : W::splat(s.alpha.im);
  const W by_re = W::splat(s.alpha.re), by_im = W::splat(s.alpha.im);
  // Parted, groups 2p and 2p + 1 hold the real and the imaginary parts of pair p.
  W sums[Groups][Rows];
  const bool zero = beta.zero, one = beta.one;
  // Where C lies, held here: read from `s`, it was loaded again after each store to C.
  Complex64* const c_of_group = s.c + j * s.ldc;
  const Index ldc = s.ldc;
  unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
    unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
      const W c = zero ? W::zero() : load_pieces<W, 2>(as_reals(c_of_group + i + g * cols * ldc), 2 * ldc);
      sums[g][i] = zero || one ? c : times(s.beta, c);
    });
  });
  // Parts a pair of registers of elements side by side, or puts them together again.
  auto swap_layout = [&]() VORN_INLINE_LAMBDA {
    unrolled<Groups / 2>([&](auto p) VORN_INLINE_LAMBDA {
      unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
        const W low = sums[2 * p][i], high = sums[2 * p + 1][i];
        sums[2 * p][i] = interleave<0, 2>(low, high), sums[2 * p + 1][i] = interleave<1, 2>(low, high);
      });
    });
  };
  if constexpr (parted) swap_layout();
  // Parted, the step's factors·x: Re f·Re x - Im f·Im x, and Re f·Im x + Im f·Re x; where `skips`, the lanes
  // of `skipped` keep their sums.
  constexpr int pairs = parted ? Groups / 2 : 1;
  auto add_parts = [&]<bool Skips>(std::bool_constant<Skips>, const Complex64* a, const W* re, const W* im,
                                   const W* skipped) VORN_INLINE_LAMBDA {
    unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
      const W x_re = W::splat(a[i].re), x_im = W::splat(a[i].im);
      unrolled<pairs>([&](auto p) VORN_INLINE_LAMBDA {
        W& sum_re = sums[2 * p][i];
        W& sum_im = sums[2 * p + 1][i];
        const W to_re = sum_re + (re[p] * x_re - im[p] * x_im),
                to_im = sum_im + (re[p] * x_im + im[p] * x_re);
        sum_re = Skips ? choose(skipped[p], sum_re, to_re) : to_re;
        sum_im = Skips ? choose(skipped[p], sum_im, to_im) : to_im;
      });
    });
  };
  // Step k, whose row of A begins at `a`, and of whose row of B `y_of(g)` gives group g, or where
  // `conjugates` the conjugate of it.
  auto step = [&](const Complex64* a, const auto& y_of, auto conjugates) VORN_INLINE_LAMBDA {
    W y[Groups], skip[Groups];
    bool skips = false;
    unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA { y[g] = y_of(g); });
    if constexpr (parted) {
      // alpha·y by parts, and factor·x: Re f·Re x - Im f·Im x, and Re f·Im x + Im f·Re x.
      W re[Groups / 2], im[Groups / 2], skipped[Groups / 2], y_re[Groups / 2], y_im[Groups / 2];
      unrolled<Groups / 2>([&](auto p) VORN_INLINE_LAMBDA {
        y_re[p] = interleave<0, 2>(y[2 * p], y[2 * p + 1]),
        y_im[p] = interleave<1, 2>(y[2 * p], y[2 * p + 1]);
      });
      // Where both parts of y are zero, the sums stay as they are. Those elements are among the ones whose
      // parts sum to zero, which are seldom others, so that only such a step tells them apart: told from a
      // part of zero, the branch went either way on parts of -0, and took a comparison for each register
      // (`ZGEMM('N','C', 2,18,112, ...)` on a B with every eleventh part -0 1,020 ns against 950).
      if constexpr (Source::zeros) {
        W sums_zero = W::zero();
        unrolled<Groups / 2>(
            [&](auto p) VORN_INLINE_LAMBDA { sums_zero = either(sums_zero, zero_lanes(y_re[p] + y_im[p])); });
        if (any_of(sums_zero)) [[unlikely]] {
          unrolled<Groups / 2>([&](auto p) VORN_INLINE_LAMBDA {
            skipped[p] = both(zero_lanes(y_re[p]), zero_lanes(y_im[p]));
            skips = skips || any_of(skipped[p]);
          });
        }
      }
      unrolled<Groups / 2>([&](auto p) VORN_INLINE_LAMBDA {
        // By parts, alpha·conj(y) is Re alpha·Re y + Im alpha·Im y, and Im alpha·Re y - Re alpha·Im y: a
        // difference is the sum with the other term's sign changed, exactly.
        if constexpr (Source::factors) {
          re[p] = y_re[p], im[p] = y_im[p];
        } else if constexpr (ConjugateB || decltype(conjugates)::value) {
          re[p] = by_re * y_re[p] + by_im * y_im[p], im[p] = by_im * y_re[p] - by_re * y_im[p];
        } else {
          re[p] = by_re * y_re[p] - by_im * y_im[p], im[p] = by_re * y_im[p] + by_im * y_re[p];
        }
      });
      return skips ? add_parts(std::true_type{}, a, re, im, skipped)
                   : add_parts(std::false_type{}, a, re, im, skipped);
    }
    // Where both parts of y are zero, the sums stay as they are: told as above, from the sum of the parts
    // beside y turned.
    if constexpr (Source::zeros) {
      W sums_zero = W::zero();
      unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
        sums_zero = either(sums_zero, zero_lanes(y[g] + swap_pairs(y[g])));
      });
      if (any_of(sums_zero)) [[unlikely]] {
        unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
          skip[g] = zeros_of(y[g]);
          skips = skips || any_of(skip[g]);
        });
      }
    }
    W of_x[Groups], of_turned[Groups];
    unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
      // alpha·y: Re alpha·Re y - Im alpha·Im y, and Re alpha·Im y + Im alpha·Re y.
      const W factor = Source::factors ? y[g] : sub_add(alpha_re * y[g], alpha_im * swap_pairs(y[g]));
      // What multiplies x and x turned: each part of x on every lane, and factor and factor turned.
      of_x[g] = factor, of_turned[g] = swap_pairs(factor);
    });
    // Apart for a step that skips, so that one without a zero tests for none of them again.
    auto add = [&]<bool Skips>(std::bool_constant<Skips>) VORN_INLINE_LAMBDA {
      unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
        // factor·x: Re f·Re x - Im f·Im x, and Re f·Im x + Im f·Re x, a sum's terms in either order. Each
        // part of x is loaded on every lane: several rows sharing the parts of factor, each on every lane,
        // took two shuffles a step more and one a row (`ZGEMM('N','C', 2,2,112, ...)` 142 ns against 130).
        const W x = W::splat(a[i].re), turned = W::splat(a[i].im);
        unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
          const W sum = sums[g][i] + sub_add(of_x[g] * x, of_turned[g] * turned);
          sums[g][i] = Skips ? choose(skip[g], sums[g][i], sum) : sum;
        });
      });
    };
    skips ? add(std::true_type{}) : add(std::false_type{});
  };
  if constexpr (is_lying<Source>) {
    // A square in full, turned and never transposed, is read across its columns, where each row of it lies
    // as a column.
    const Index down = Source::turned ? s.across : s.down, across = Source::turned ? 1 : s.across;
    const Complex64* b = s.b + j * across;
    const Complex64* a = s.a;
    // A row of op(B) that lies in one piece is loaded whole: in pieces, each register took a shuffle more.
    // A register of one element is one piece.
    const bool whole = Source::turned || cols == 1 || across == 1;
    bool formed_first = false;
    if constexpr (parted && Rows >= 2 && W::lanes == 4 && Source::zeros && !Source::factors &&
                  !Source::turned) {
      formed_first = factors_first<Rows>(s.k, whole);
      if (formed_first) {
        PartedFactors<W, pairs, ConjugateB> formed;
        for (Index first = 0; first < s.k; first += factor_steps) {
          const Index depth = min(factor_steps, s.k - first);
          formed.form(b + first * down, down, across, depth, by_re, by_im);
          // Apart for a block that skips, so that one without a zero tests for none in its steps.
          auto steps = [&](auto skips) VORN_INLINE_LAMBDA {
            const Complex64* a_of_step = a + first * s.lda;
            for (Index k = 0; k < depth; ++k, a_of_step += s.lda)
              add_parts(skips, a_of_step, formed.re[k], formed.im[k], formed.skipped[k]);
          };
          formed.skips ? steps(std::true_type{}) : steps(std::false_type{});
        }
      }
    }
    if (formed_first) {
    } else if (whole) {
      for (Index k = 0; k < s.k; ++k, b += down, a += s.lda)
        step(
            a, [&](auto g) VORN_INLINE_LAMBDA { return load<W>(b + g * cols * across); }, std::false_type{});
    } else {
      for (Index k = 0; k < s.k; ++k, b += down, a += s.lda)
        step(
            a,
            [&](auto g)
                VORN_INLINE_LAMBDA { return load_pieces<W, 2>(as_reals(b + g * cols * across), 2 * across); },
            std::false_type{});
    }
  } else {
    // A band of conjugates to take: the parted step takes them as it forms its factors, and the others take
    // the conjugates first.
    auto band = [&](Index first, Index end, const auto& load, auto conjugates) VORN_INLINE_LAMBDA {
      constexpr bool conjugated = decltype(conjugates)::value;
      using TakesConjugates = std::bool_constant<conjugated && parted>;
      const Complex64* a = s.a + first * s.lda;
      for (Index k = first; k < end; ++k, a += s.lda) {
        auto y_of = [&](auto g) VORN_INLINE_LAMBDA {
          const W y = load(k, j + g * cols);
          if constexpr (conjugated && !parted) {
            return alternate(y, -y);
          } else {
            return y;
          }
        };
        step(a, y_of, TakesConjugates{});
      }
    };
    source.template in_bands<W>(s.k, j, Groups * cols, band);
  }
  if constexpr (parted) swap_layout();
  unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
    unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
      Complex64* to = c_of_group + i + g * cols * ldc;
      if constexpr (W::lanes == 2) {
        store(sums[g][i], to);
      } else {
        unrolled<cols>([&](auto w) VORN_INLINE_LAMBDA {
          store(Vec<double, Target, 2>{__builtin_shufflevector(sums[g][i].raw, sums[g][i].raw, 2 * w,
                                                               2 * w + 1)},
                to + w * ldc);
        });
      }
    });
  });
}

/// Where C crowds one set, the columns whose stores drain before the next stretch loads C. Without the
/// fence the loads of C ran ahead of the stores that waited to leave by more lines than the set holds, and
/// evicted the lines those stores were to go to (`ZGEMM('N','N', 3,100,4, ..., C,512)` with beta one 844 →
/// 477 ns; stretches of 8 480, of 12 486, of 24 484).
constexpr Index drained_columns = 16;

/// The columns of `s` by `Groups` registers of them at a time, four, two or one, then by one register; with
/// no `Groups`, a column at a time. Where `Drains`, the stores of each stretch of `drained_columns` are
/// drained before the next stretch loads C; each element keeps its operations.
template <int Rows, bool ConjugateB, int Groups, class Source, bool Drains = false>
VORN_INLINE void walk_short_columns(const ShortColumns& s, const Source& source) {
  using V = Vec<double, Target>;
  using One = Vec<double, Target, 2>;
  constexpr int cols = V::lanes / 2;
  const BetaIs beta(s);
  auto walk = [&](Index j, Index end) VORN_INLINE_LAMBDA {
    if constexpr (Groups == 4)
      for (; j + 4 * cols <= end; j += 4 * cols) short_columns<Rows, 4, ConjugateB, V>(s, source, beta, j);
    if constexpr (Groups >= 2)
      for (; j + 2 * cols <= end; j += 2 * cols) short_columns<Rows, 2, ConjugateB, V>(s, source, beta, j);
    if constexpr (Groups > 0 || cols == 1)
      for (; j + cols <= end; j += cols) short_columns<Rows, 1, ConjugateB, V>(s, source, beta, j);
    if constexpr (V::lanes > 2)
      for (; j < end; ++j) short_columns<Rows, 1, ConjugateB, One>(s, source, beta, j);
  };
  if constexpr (Drains) {
    Index j = 0;
    for (; j + drained_columns < s.n; j += drained_columns) {
      walk(j, j + drained_columns);
      drain_stores();
    }
    walk(j, s.n);
  } else {
    walk(0, s.n);
  }
}

/// The same on a copy of `s` that no store to C can reach: read where it lies, `s` was loaded again, and what
/// the groups form of it formed again, after each group's stores.
template <int Rows, bool ConjugateB, int Groups, class Source, bool Drains = false>
[[gnu::noinline]] void walk_short_columns_copied(const ShortColumns& arguments, const Source& source) {
  const ShortColumns s = arguments;
  walk_short_columns<Rows, ConjugateB, Groups, Source, Drains>(s, source);
}

/// From this many groups of the widest the copy repays itself (`ZGEMM('N','C', 1,65,1, ...)` with beta one
/// 82 → 59 ns, `('N','T', 1,100,3, ...)` 1.12–1.16 times as fast); beside two it cost more than it saved
/// (`('N','N', 2,9,2, ...)` at 0.91–0.93 of its speed), so fewer walk `s` where it lies.
constexpr Index least_copied_groups = 4;

/// Not inlined: inlined into its caller, among the walks of the other sources, a walk of a few columns began
/// by saving more registers and aligning the stack.
template <int Rows, bool ConjugateB, int Groups, class Source, bool Drains = false>
[[gnu::noinline]] void short_columns_of(const ShortColumns& s, const Source& source) {
  constexpr Index widest = Groups == 0 ? 1 : Groups * (Vec<double, Target>::lanes / 2);
  if (s.n >= least_copied_groups * widest)
    return walk_short_columns_copied<Rows, ConjugateB, Groups, Source, Drains>(s, source);
  walk_short_columns<Rows, ConjugateB, Groups, Source, Drains>(s, source);
}

/// A single row of factors formed beforehand goes four registers of columns at a time: its step holds no
/// product of its own, and with two its sums waited on each other, each step on the last one's additions.
template <bool ConjugateB, int Groups = 2, class Source, bool Drains = false>
void short_columns_by_rows(const ShortColumns& s, const Source& source) {
  constexpr int single_row_groups = Groups == 2 && Source::factors ? 4 : Groups;
  switch (s.m) {
    case 1: return short_columns_of<1, ConjugateB, single_row_groups, Source, Drains>(s, source);
    case 2: return short_columns_of<2, ConjugateB, Groups, Source, Drains>(s, source);
    default: return short_columns_of<3, ConjugateB, Groups, Source, Drains>(s, source);
  }
}

/// alpha's parts on the lanes of W that multiply y and y turned in alpha·y, or in alpha·conj(y) as alpha·y'
/// forms it for y' = conj(y), whose signs go into alpha's lanes: a product changes sign exactly with one of
/// its factors.
template <Simd W>
struct AlphaLanes {
  W re, im;
  VORN_INLINE AlphaLanes(Complex64 alpha, bool conjugate) : re(W::splat(alpha.re)), im(W::splat(alpha.im)) {
    if (conjugate) re = alternate(re, -re), im = alternate(-im, im);
  }
};

/// The factors alpha·b(k, j) of `Cols` columns over a few steps of the depth, each part as the scalar product
/// forms it: Re alpha·Re b - Im alpha·Im b, and Re alpha·Im b + Im alpha·Re b. A step of a column where
/// b(k, j) is zero is not taken.
template <int Cols>
struct Factors {
  Complex64 factor[Cols][factor_steps];
  bool taken[Cols][factor_steps];
  /// Whether a step is not taken: where none is, `taken` is not written and the products test no step.
  bool skips;

  /// The factors of the `depth` steps from `first`, a register of steps at a time: one at a time, forming
  /// them took most of a call of a few rows (`ZGEMM('N','N', 6,3,60, ...)` 412 → 291 ns). A zero of B is
  /// seldom: only a block that has one goes over its steps again to tell which are taken.
  void form(const ShortColumns& s, Index first, Index depth) {
    using V = Elements<Complex64, Target>;
    constexpr Index per = V::lanes / 2;
    // The register left by an odd depth, where a register holds two elements.
    using Last = std::conditional_t<per == 1, V, typename V::Half>;
    const AlphaLanes<V> by(s.alpha, s.conjugate_b);
    const AlphaLanes<Last> by_last(s.alpha, s.conjugate_b);
    bool zeros_of_b = false;
    auto columns = [&](const auto& load_y) VORN_INLINE_LAMBDA {
      for (int j = 0; j < Cols; ++j) {
        const Complex64* b = s.b + first * s.down + j * s.across;
        // Stores the factors of the register of steps from k, and gives the lanes where the two parts of an
        // element of b sum to zero: those of every zero, and seldom of another, whose steps are then told
        // apart one by one. A comparison of each part, on the ports of the multiplications, took a tenth
        // more of the call of two rows than this sum beside a comparison of it.
        auto formed = [&]<class W>(Index k, const AlphaLanes<W>& alpha) VORN_INLINE_LAMBDA {
          const W y = load_y(b + k * s.down, W{}), turned = swap_pairs(y);
          store(sub_add(alpha.re * y, alpha.im * turned), &factor[j][k]);
          return zero_lanes(y + turned);
        };
        // Four registers a pass, whose lanes of zero gather in one register, told once for the column: a
        // test for each took more than forming the factors.
        V zeros = V::zero();
        Index k = 0;
        for (; k + 4 * per <= depth; k += 4 * per) {
          const V low = either(formed(k, by), formed(k + per, by)),
                  high = either(formed(k + 2 * per, by), formed(k + 3 * per, by));
          zeros = either(zeros, either(low, high));
        }
        for (; k + per <= depth; k += per) zeros = either(zeros, formed(k, by));
        if (any_of(zeros)) zeros_of_b = true;
        if constexpr (per > 1)
          if (k < depth && any_of(formed(k, by_last))) zeros_of_b = true;
      }
    };
    // A column that lies in one piece is loaded whole: in pieces, each register took a shuffle more.
    auto load_whole = []<class W>(const Complex64* y, W) VORN_INLINE_LAMBDA { return load<W>(y); };
    auto load_parts = [&]<class W>(const Complex64* y, W)
                          VORN_INLINE_LAMBDA { return load_pieces<W, 2>(as_reals(y), 2 * s.down); };
    s.down == 1 ? columns(load_whole) : columns(load_parts);
    skips = zeros_of_b &&
            (s.down == 1 ? mark_taken(s, first, depth, load_whole) : mark_taken(s, first, depth, load_parts));
  }

  /// Which steps of the block are taken, and whether one is not, a register of steps at a time.
  template <class Load>
  VORN_INLINE bool mark_taken(const ShortColumns& s, Index first, Index depth, const Load& load_y) {
    unsigned skipped = 0;
    for (int j = 0; j < Cols; ++j) {
      const Complex64* b = s.b + first * s.down + j * s.across;
      for_each_run<Complex64, Target>(0, depth, [&]<class W>(Index k, W) VORN_INLINE_LAMBDA {
        const unsigned zeros = lane_bits(zeros_of(load_y(b + k * s.down, W{})).raw);
        unrolled<W::lanes / 2>([&](auto l)
                                   VORN_INLINE_LAMBDA { taken[j][k + l] = (zeros >> (2 * l) & 1) == 0; });
        skipped |= zeros;
      });
    }
    return skipped != 0;
  }

  /// factor·x as `times(factor, x)` forms it, given x turned: its sum with the imaginary part's product
  /// negated is this difference, exactly. Each part of the factor is loaded on every lane.
  template <Simd W>
  VORN_INLINE W times(Index j, Index k, W x, W turned) const {
    const W real = W::splat(factor[j][k].re), imaginary = W::splat(factor[j][k].im);
    return sub_add(x * real, turned * imaginary);
  }
};

/// Rows i, ... of the first `Cols` columns of `s`, as many as `Registers` registers W hold, over the steps
/// of `factors` that begin at `a`, from beta·C as `scale` makes it; where not `Skips`, every step is taken.
template <int Cols, int Registers, bool Skips, Simd W>
VORN_INLINE void rows_of_few_columns(const ShortColumns& s, const Factors<Cols>& factors, Index depth,
                                     const Complex64* a, Index i, Complex64 beta, BetaIs is) {
  constexpr Index per = W::lanes / 2;
  W sums[Cols][Registers];
  // Where C lies, held here: read from `s`, it was loaded again after each store to C.
  Complex64* const c = s.c + i;
  const Index ldc = s.ldc;
  unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
    unrolled<Registers>([&](auto r) VORN_INLINE_LAMBDA {
      const W x = is.zero ? W::zero() : load<W>(c + r * per + j * ldc);
      sums[j][r] = is.zero || is.one ? x : times(beta, x);
    });
  });
  for (Index k = 0; k < depth; ++k) {
    W x[Registers], turned[Registers];
    unrolled<Registers>([&](auto r) VORN_INLINE_LAMBDA {
      // Held in a register beside one or two columns: the turn and a product each read x from memory
      // otherwise, which ran at two thirds of the speed beside one (`ZGEMM('N','T', 40,1,70, ...)`).
      x[r] = load<W>(a + i + r * per + k * s.lda);
      if constexpr (Cols <= 2) opaque(x[r].raw);
      turned[r] = swap_pairs(x[r]);
    });
    unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
      if (Skips && !factors.taken[j][k]) return;
      unrolled<Registers>(
          [&](auto r) VORN_INLINE_LAMBDA { sums[j][r] = sums[j][r] + factors.times(j, k, x[r], turned[r]); });
    });
  }
  unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
    unrolled<Registers>([&](auto r) VORN_INLINE_LAMBDA { store(sums[j][r], c + r * per + j * ldc); });
  });
}

template <int Cols>
void few_columns(const ShortColumns& s) {
  using V = Elements<Complex64, Target>;
  constexpr Index per = per_register<Complex64, Target>;
  Factors<Cols> factors;
  // beta·C is formed as the first block of steps loads C; the blocks after it start from the sums there.
  Complex64 beta = s.beta;
  BetaIs is(s);
  for (Index first = 0; first < s.k; first += factor_steps, beta = 1, is = {false, true}) {
    const Index depth = min(factor_steps, s.k - first);
    factors.form(s, first, depth);
    const Complex64* a = s.a + first * s.lda;
    auto rows = [&]<bool Skips>(std::bool_constant<Skips>) VORN_INLINE_LAMBDA {
      // Enough sums side by side that each waits on no other.
      constexpr int registers = Cols <= 2 ? 4 : 2;
      Index i = 0;
      for (; i + registers * per <= s.m; i += registers * per)
        rows_of_few_columns<Cols, registers, Skips, V>(s, factors, depth, a, i, beta, is);
      // The whole registers left in one pass: a pass for each, every sum waited on the one before it.
      const Index left = (s.m - i) / per;
      unrolled<registers - 1>([&](auto r) VORN_INLINE_LAMBDA {
        constexpr int count = decltype(r)::value + 1;
        if (left == count) rows_of_few_columns<Cols, count, Skips, V>(s, factors, depth, a, i, beta, is);
      });
      i += left * per;
      for_each_run<Complex64, Target>(i, s.m, [&]<class W>(Index row, W) VORN_INLINE_LAMBDA {
        rows_of_few_columns<Cols, 1, Skips, W>(s, factors, depth, a, row, beta, is);
      });
    };
    factors.skips ? rows(std::true_type{}) : rows(std::false_type{});
  }
}

}  // namespace

template <class Isa>
void add_short_multiples(const ShortColumns& s) {
  if (s.conjugate_b) return short_columns_by_rows<true>(s, Lying<>{});
  with_source(s.square, [&](const auto& source) { short_columns_by_rows<false>(s, source); });
}
VORN_INSTANTIATE_FOR(add_short_multiples, Target);

template <class Isa>
void add_column_multiples(const ShortColumns& s) {
  // `count` columns from j, at most eight, and at most four of rows that take more than one register.
  auto columns = [&](Index j, Index count) {
    ShortColumns part = s;
    part.b += j * s.across, part.c += j * s.ldc;
    switch (count) {
      case 1: return few_columns<1>(part);
      case 2: return few_columns<2>(part);
      case 3: return few_columns<3>(part);
      case 4: return few_columns<4>(part);
      case 5: return few_columns<5>(part);
      case 6: return few_columns<6>(part);
      case 7: return few_columns<7>(part);
      default: return few_columns<8>(part);
    }
  };
  Index j = 0;
  if (s.m <= per_register<Complex64, Target>) {
    // Rows that one register holds take eight columns at a time, and the last five to eleven in one group or
    // two of at least four: a group of one to three columns, whose few sums each waited on its last
    // addition, took two thirds as long as one of four.
    for (; s.n - j >= 12; j += 8) columns(j, 8);
    if (s.n - j > 8) columns(j, s.n - j - 4), j = s.n - 4;
    return columns(j, s.n - j);
  }
  for (; j < s.n; j += 4) columns(j, min(s.n - j, Index{4}));
}
VORN_INSTANTIATE_FOR(add_column_multiples, Target);

namespace {

/// A term of a dot product in registers of type W, each lane of a part as the scalar product forms it: re·re
/// - im·im, and im·re + re·im, for x as `conjugated` leaves it and `turned`, its parts swapped.
template <Simd W>
VORN_INLINE W term(W x, W turned, W re, W im) {
  return sub_add(x * re, turned * im);
}

/// The odd lanes' signs changed by one operation: taken from -x, they took two.
template <bool ConjugateA, Simd W>
VORN_INLINE W conjugated(W x) {
  if constexpr (ConjugateA && W::lanes == 4) {
    x.raw = _mm256_xor_pd(x.raw, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0));
  } else if constexpr (ConjugateA) {
    x.raw = _mm_xor_pd(x.raw, _mm_set_pd(-0.0, 0.0));
  }
  return x;
}

/// Whether C's columns lie no multiple of the spacing apart from which its rows crowd a few sets of the
/// first-level cache.
VORN_INLINE bool unspaced_c(const DotProducts& s) {
  return real_gemm::thin_path.row_sets<Complex64>(s.ldc) == 0;
}

/// From this depth the odd last row takes the signs of its conjugations once a step beside a spaced C too:
/// beside one, at depths of 4 to 6, it ran at 0.96–0.98 of its speed so, and from 8 1.05–1.28 times as fast
/// (`ZGEMM('C','C', 1,83,20, ..., C,512)` 1.19).
constexpr Index least_spaced_signs_depth = 8;

VORN_INLINE bool signs_once_a_step(const DotProducts& s) {
  return unspaced_c(s) || s.k >= least_spaced_signs_depth;
}

/// x with the signs of its even lanes changed where `Even`, and of its odd lanes where `Odd`, by one
/// operation.
template <bool Even, bool Odd, Simd W>
VORN_INLINE W with_signs(W x) {
  constexpr double even = Even ? -0.0 : 0.0, odd = Odd ? -0.0 : 0.0;
  if constexpr (!Even && !Odd) {
    return x;
  } else if constexpr (W::lanes == 4) {
    return {_mm256_xor_pd(x.raw, _mm256_set_pd(odd, even, odd, even))};
  } else {
    return {_mm_xor_pd(x.raw, _mm_set_pd(odd, even))};
  }
}

/// x·y, as the scalar product forms each part, for y on every pair of lanes.
template <Simd W>
VORN_INLINE W times_scalar(Complex64 y, W x) {
  return sub_add(W::splat(y.re) * x, W::splat(y.im) * swap_pairs(x));
}

/// c = alpha·sum, or beta·c + alpha·sum where beta is not zero, for the elements of C that `c` begins.
template <Simd W>
VORN_INLINE void put_sum(const DotProducts& s, W sum, Complex64* c) {
  const W scaled = times_scalar(s.alpha, sum);
  store(s.beta == 0.0 ? scaled : times_scalar(s.beta, load<W>(c)) + scaled, c);
}

/// Rows i, ... of columns j, ..., j + `Cols` - 1: `Count` registers of type W of rows side by side in each
/// column, their sums in order, or for a single row with `Halves` its even and its odd steps apart. The
/// columns share each load of A, so that sums of several columns wait on no other where the rows are few.
template <bool ConjugateA, bool ConjugateB, int Count, int Cols, bool Halves, Simd W>
VORN_INLINE void rows_of_columns(const DotProducts& s, Index i, Index j) {
  constexpr Index rows = W::lanes / 2;
  W sums[Cols][Count], odd[Cols][Count];
  unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
    unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { sums[c][r] = odd[c][r] = W::zero(); });
  });
  const Complex64* a = s.a + i * s.lda;
  const Complex64* b = s.b + j * s.across;
  auto add = [&](W(&to)[Cols][Count], Index k) VORN_INLINE_LAMBDA {
    W x[Count], turned[Count];
    // The sign of conj(y)'s imaginary part goes into x turned, shared by the columns, and each part of y is
    // loaded on every lane as it lies: negated first, it was put on the lanes by shuffles.
    unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA {
      x[r] = conjugated<ConjugateA>(load_pieces<W, 2>(as_reals(a + k + r * rows * s.lda), 2 * s.lda));
      turned[r] = ConjugateB ? -swap_pairs(x[r]) : swap_pairs(x[r]);
    });
    unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
      const Complex64 y = b[k * s.down + c * s.across];
      const W re = W::splat(y.re), im = W::splat(y.im);
      unrolled<Count>([&](auto r)
                          VORN_INLINE_LAMBDA { to[c][r] = to[c][r] + term(x[r], turned[r], re, im); });
    });
  };
  Index k = 0;
  if constexpr (Halves) {
    for (; k + 2 <= s.k; k += 2) add(sums, k), add(odd, k + 1);
    unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
      unrolled<Count>([&](auto r) VORN_INLINE_LAMBDA { sums[c][r] = sums[c][r] + odd[c][r]; });
    });
  }
  for (; k < s.k; ++k) add(sums, k);
  unrolled<Cols>([&](auto col) VORN_INLINE_LAMBDA {
    unrolled<Count>(
        [&](auto r) VORN_INLINE_LAMBDA { put_sum(s, sums[col][r], s.c + i + r * rows + (j + col) * s.ldc); });
  });
}

/// Row i of `Pairs` pairs of columns from j, each pair side by side in a register of two rows, each as
/// `rows_of_columns` sums a single row. `SignsOnce` where the signs of the conjugations go into the row's
/// element once a step (`signs_once_a_step`). Without them the row's element may come `ready`, each part
/// on every lane, as it is formed here.
template <bool ConjugateA, bool ConjugateB, int Pairs, bool Halves, Simd W, bool SignsOnce = false>
VORN_INLINE void row_of_column_pairs(const DotProducts& s, Index i, Index j, const W* ready = nullptr) {
  W sums[Pairs], odd[Pairs];
  unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA { sums[g] = odd[g] = W::zero(); });
  const Complex64* a = s.a + i * s.lda;
  const Complex64* b = s.b + j * s.across;
  const Index down = s.down, across = s.across, depth = s.k;
  // The row's element on every lane times the pair's elements: the products of `term`, the second part's
  // in the other order.
  // The sign of conj(x)'s imaginary part goes into y turned, as `rows_of_columns` puts that of conj(y).
  // `SignsOnce`, the signs of conj(y) and of conj(x), which change those of y's imaginary parts and of y
  // turned, go into the row's element on the lanes that multiply them instead, once a step for all the
  // pairs: a product changes sign exactly with either factor. Changed in each pair, they took two operations
  // more a register; beside a spaced C, whose loads and stores wait on the second-level cache, the calls of
  // a short depth ran at 0.73–0.92 of their speed so (`ZGEMM('C','C', 1,108,6, ..., C,128)`).
  auto sum_up = [&](const auto& pair_at) VORN_INLINE_LAMBDA {
    auto add = [&](W(&to)[Pairs], Index k) VORN_INLINE_LAMBDA {
      if constexpr (SignsOnce) {
        const W x_re = with_signs<false, ConjugateB>(W::splat(a[k].re)),
                x_im = with_signs<ConjugateA != ConjugateB, ConjugateA>(W::splat(a[k].im));
        unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA {
          const W y = pair_at(b + k * down + 2 * g * across);
          to[g] = to[g] + sub_add(x_re * y, x_im * swap_pairs(y));
        });
      } else {
        // The row's element on every lane, or as `ready` holds it, its parts at 2k and 2k + 1.
        const W x_re = ready ? ready[2 * k] : W::splat(a[k].re),
                x_im = ready ? ready[2 * k + 1] : W::splat(a[k].im);
        unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA {
          const W y = conjugated<ConjugateB>(pair_at(b + k * down + 2 * g * across));
          const W turned = ConjugateA ? -swap_pairs(y) : swap_pairs(y);
          to[g] = to[g] + sub_add(x_re * y, x_im * turned);
        });
      }
    };
    Index k = 0;
    if constexpr (Halves) {
      for (; k + 2 <= depth; k += 2) add(sums, k), add(odd, k + 1);
      unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA { sums[g] = sums[g] + odd[g]; });
    }
    for (; k < depth; ++k) add(sums, k);
  };
  // With the signs once a step, a pair that lies in one piece, as in a transposed B, is loaded whole: in
  // pieces, each register took a shuffle more, on a port that the products share (`ZGEMM('T','T', 1,77,10,
  // ...)` 1.16–1.22 times as fast, `('T','T', 1,102,40, ..., C,128)` 1.31); beside a C whose row falls in
  // one set, the whole loads took longer (0.73–0.85 of the speed beside C,256, `('C','T', 1,127,12, ...,
  // C,512)` 0.74).
  if (SignsOnce && across == 1 && real_gemm::thin_path.row_sets<Complex64>(s.ldc) != 1) {
    sum_up([](const Complex64* y) VORN_INLINE_LAMBDA { return load<W>(y); });
  } else {
    sum_up([=](const Complex64* y) VORN_INLINE_LAMBDA { return load_pieces<W, 2>(as_reals(y), 2 * across); });
  }
  unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA {
    Complex64* c = s.c + i + (j + 2 * g) * s.ldc;
    const W scaled = times_scalar(s.alpha, sums[g]);
    const W value =
        s.beta == 0.0 ? scaled : times_scalar(s.beta, load_pieces<W, 2>(as_reals(c), 2 * s.ldc)) + scaled;
    store(half<0>(value), c);
    store(half<1>(value), c + s.ldc);
  });
}

/// The pairs of rows below `paired` of `Cols` columns from j: as many registers of rows at a time as leave
/// room for the sums of all the columns, then the registers left in one sweep, whose sums then wait on each
/// other no more than those of a full sweep.
template <bool ConjugateA, bool ConjugateB, int Cols, Simd W>
VORN_INLINE void paired_rows(const DotProducts& s, Index paired, Index j) {
  constexpr Index rows = W::lanes / 2;
  constexpr int count = Cols == 1 ? 4 : Cols == 2 ? 3 : 2;
  Index i = 0;
  for (; i + count * rows <= paired; i += count * rows)
    rows_of_columns<ConjugateA, ConjugateB, count, Cols, false, W>(s, i, j);
  const Index left = (paired - i) / rows;
  unrolled<count - 1>([&](auto r) VORN_INLINE_LAMBDA {
    constexpr int registers = decltype(r)::value + 1;
    if (left == registers) rows_of_columns<ConjugateA, ConjugateB, registers, Cols, false, W>(s, i, j);
  });
}

/// All the rows, fewer than four, of `Cols` columns from j: the pair of rows, then the odd last row, its
/// columns in pairs where a register holds two rows.
template <bool ConjugateA, bool ConjugateB, int Cols, Simd V>
VORN_INLINE void rows_of_few_columns(const DotProducts& s, Index j) {
  using One = Vec<double, Target, 2>;
  constexpr bool halves = !ConjugateA && !ConjugateB;
  constexpr int pair = 4 / V::lanes;
  if (s.m >= 2) rows_of_columns<ConjugateA, ConjugateB, pair, Cols, false, V>(s, 0, j);
  const Index paired = round_down(s.m, 2);
  if (paired == s.m) return;
  if constexpr (V::lanes == 4 && Cols % 2 == 0) {
    row_of_column_pairs<ConjugateA, ConjugateB, Cols / 2, halves, V>(s, paired, j);
  } else {
    rows_of_columns<ConjugateA, ConjugateB, 1, Cols, halves, One>(s, paired, j);
  }
}

/// The most steps whose two rows `pair_beside_columns` holds ready: 8 KB on the stack. Formed so, depths of
/// 65 to 128 ran 1.05–1.29 times as fast as formed again for each group of columns.
constexpr Index most_ready_pair_steps = 128;

/// Beside fewer columns than this, two groups of them, forming the steps first cost more than it saved
/// (`ZGEMM('C','T', 2,1,32, ...)` at 0.72 of the speed, 2×6×k at 0.88–0.98), and so it did beside a spaced
/// C at a short depth (`('T','N', 2,106,6, ..., C,256)` at 0.81–0.89).
constexpr Index least_ready_pair_columns = 8;

/// From these depths the pair's steps are formed first beside a spaced C too, by the sets of the first-level
/// cache that a row of C falls in: one, two, or four and more. Below, the calls ran at 0.63–0.90 of their
/// speed so (`ZGEMM('T','C', 2,93,10, ..., C,256)` 0.71, `('C','C', 2,96,3, ..., C,384)` 0.64,
/// `('C','T', 3,95,2, ..., C,192)` 0.63); from them 1.0–1.5 times as fast, the pair's loads of A in pieces
/// at every step of each group of columns taken once (`('C','C', 3,90,34, ..., C,64)` 1.47).
constexpr Index least_spaced_ready_depth[3] = {11, 6, 3};

/// Whether two or three rows of `s` take the pair's steps formed first, as C's spacing allows.
VORN_INLINE bool pair_ready_beside(const DotProducts& s) {
  const Index sets = real_gemm::thin_path.row_sets<Complex64>(s.ldc);
  return sets == 0 || s.k >= least_spaced_ready_depth[sets == 1 ? 0 : sets == 2 ? 1 : 2];
}

/// Rows 0 and 1 of `Cols` columns from j, each element as `rows_of_columns` sums it, from the two rows of A
/// at each step k and those turned, `x[k]` and `turned[k]`, as it forms them.
template <int Cols, Simd W>
VORN_INLINE void pair_of_columns(const DotProducts& s, const W* x, const W* turned, Index j) {
  W sums[Cols];
  unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA { sums[c] = W::zero(); });
  const Complex64* b = s.b + j * s.across;
  for (Index k = 0; k < s.k; ++k) {
    const W row = x[k], row_turned = turned[k];
    unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
      const Complex64 y = b[k * s.down + c * s.across];
      sums[c] = sums[c] + term(row, row_turned, W::splat(y.re), W::splat(y.im));
    });
  }
  unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA { put_sum(s, sums[c], s.c + (j + c) * s.ldc); });
}

/// The pair of rows of `s` beside all its columns, as `paired_rows` makes them, the rows of A at each step
/// formed once for all the groups of columns: formed again for each group, their loads, turns and signs
/// took a fifth of the operations of the step beside four columns.
template <bool ConjugateA, bool ConjugateB, Simd W>
VORN_INLINE void pair_beside_columns(const DotProducts& s) {
  W x[most_ready_pair_steps], turned[most_ready_pair_steps];
  for (Index k = 0; k < s.k; ++k) {
    x[k] = conjugated<ConjugateA>(load_pieces<W, 2>(as_reals(s.a + k), 2 * s.lda));
    turned[k] = ConjugateB ? -swap_pairs(x[k]) : swap_pairs(x[k]);
  }
  Index j = 0;
  for (; j + 4 <= s.n; j += 4) pair_of_columns<4>(s, x, turned, j);
  switch (s.n - j) {
    case 3: pair_of_columns<3>(s, x, turned, j); break;
    case 2: pair_of_columns<2>(s, x, turned, j); break;
    case 1: pair_of_columns<1>(s, x, turned, j); break;
    default: break;
  }
}

/// The products of all of `s`, with a single pair of rows as `pair_beside_columns` makes it where
/// `ReadyPair`.
template <bool ConjugateA, bool ConjugateB, bool ReadyPair = false>
VORN_INLINE void all_dot_products(const DotProducts& s) {
  using V = Vec<double, Target>;
  using One = Vec<double, Target, 2>;
  constexpr Index rows = V::lanes / 2;
  const Index paired = round_down(s.m, 2);
  constexpr bool halves = !ConjugateA && !ConjugateB;
  // Without a pair of rows there is nothing to sweep the columns for.
  if constexpr (ReadyPair) {
    pair_beside_columns<ConjugateA, ConjugateB, V>(s);
  } else if (paired > 0) {
    Index j = 0;
    for (; j + 4 <= s.n; j += 4) paired_rows<ConjugateA, ConjugateB, 4, V>(s, paired, j);
    switch (s.n - j) {
      case 3: paired_rows<ConjugateA, ConjugateB, 3, V>(s, paired, j); break;
      case 2: paired_rows<ConjugateA, ConjugateB, 2, V>(s, paired, j); break;
      case 1: paired_rows<ConjugateA, ConjugateB, 1, V>(s, paired, j); break;
      default: break;
    }
  }
  if (paired == s.m) return;
  // The odd last row, two columns a register where a register holds two rows.
  Index j = 0;
  if constexpr (rows == 2) {
    auto pairs = [&](auto signs_once) VORN_INLINE_LAMBDA {
      constexpr bool once = decltype(signs_once)::value;
      for (; j + 8 <= s.n; j += 8)
        row_of_column_pairs<ConjugateA, ConjugateB, 4, halves, V, once>(s, paired, j);
      for (; j + 4 <= s.n; j += 4)
        row_of_column_pairs<ConjugateA, ConjugateB, 2, halves, V, once>(s, paired, j);
      for (; j + 2 <= s.n; j += 2)
        row_of_column_pairs<ConjugateA, ConjugateB, 1, halves, V, once>(s, paired, j);
    };
    signs_once_a_step(s) ? pairs(std::true_type{}) : pairs(std::false_type{});
  }
  for (; j + 4 <= s.n; j += 4) rows_of_columns<ConjugateA, ConjugateB, 1, 4, halves, One>(s, paired, j);
  for (; j < s.n; ++j) rows_of_columns<ConjugateA, ConjugateB, 1, 1, halves, One>(s, paired, j);
}

/// Those on the arguments where they lie. Each way apart and aligned: inlined beside each other, with the
/// same instructions, a depth of 64 to 118 beside one to three rows took 1.06 to 1.15 times as long, and
/// unaligned, one of 66 to 80 beside 10 or 11 rows 1.05 to 1.10. Its loops start on 32-byte boundaries: a
/// single row's, of 18 instructions a step, ran `ZGEMM('C','N', 1,2,38, ...)` in 33 ns or 47 by where the
/// code before it put it, with the same instructions, and takes 33 so.
template <bool ConjugateA, bool ConjugateB>
[[gnu::noinline, gnu::aligned(64), gnu::optimize("align-loops=32")]] void dot_products_where_they_lie(
    const DotProducts& s) {
  all_dot_products<ConjugateA, ConjugateB>(s);
}

/// Those on a copy of the arguments, which no store to C can reach: read where they lay, alpha, beta and
/// where C lies were loaded again, and beta tested again, for each register of sums after the stores before
/// it (`ZGEMM('C','C', 124,3,3, ...)` took 10,573 instructions a call against 7,431).
template <bool ConjugateA, bool ConjugateB>
[[gnu::noinline, gnu::aligned(64)]] void dot_products_on_copy(const DotProducts& arguments) {
  const DotProducts s = arguments;
  all_dot_products<ConjugateA, ConjugateB>(s);
}

/// Those of two or three rows with the pair's steps formed first, on a copy of the arguments. Apart from
/// the other ways: inlined among them, the walks of fewer columns ran slower (`ZGEMM('T','C', 2,2,120, ...)`
/// at 0.92 of their speed), and with a call of it there, those of more rows (`('T','T', 4,1,2, ...)` at
/// 0.75–0.89).
template <bool ConjugateA, bool ConjugateB>
[[gnu::noinline, gnu::aligned(64)]] void dot_products_of_ready_pair(const DotProducts& arguments) {
  const DotProducts s = arguments;
  all_dot_products<ConjugateA, ConjugateB, true>(s);
}

}  // namespace

/// From this many columns fewer than four rows go on a copy too, beside an unspaced C: their write-out of
/// each group of columns loaded alpha, beta and where C lies again, which took a tenth of
/// `ZGEMM('C','C', 3,123,9, ...)` (24,173 instructions a call against 21,404). Beside 8 to 16 columns the
/// copy saved about as much as it cost, and beside a spaced C it ran at 0.82–0.89 of the speed
/// (`ZGEMM('C','C', 1,45,4, ..., C,512)`, `('T','T', 1,77,10, ..., C,256)`).
constexpr Index least_copied_dot_columns = 16;

/// Two or three rows beside enough columns of a C that `pair_ready_beside` takes, over a depth that the steps
/// held ready take, with the pair's steps formed first. Else from four rows, or as above, on a copy. Below,
/// the copy cost more than it saved, its loads waiting on the caller's stores of the fields (`ZGEMM('C','N',
/// 1,5,1, ...)` at 0.92 of its speed).
template <class Isa, bool ConjugateA, bool ConjugateB>
void dot_products(const DotProducts& s) {
  if constexpr (Vec<double, Target>::lanes == 4) {
    if ((s.m == 2 || s.m == 3) && s.k <= most_ready_pair_steps && s.n >= least_ready_pair_columns &&
        pair_ready_beside(s))
      return dot_products_of_ready_pair<ConjugateA, ConjugateB>(s);
  }
  const bool in_place = s.m < 4 && (s.n < least_copied_dot_columns || !unspaced_c(s));
  in_place ? dot_products_where_they_lie<ConjugateA, ConjugateB>(s)
           : dot_products_on_copy<ConjugateA, ConjugateB>(s);
}
VORN_INSTANTIATE_FOR(dot_products, Target, false, false);
VORN_INSTANTIATE_FOR(dot_products, Target, false, true);
VORN_INSTANTIATE_FOR(dot_products, Target, true, false);
VORN_INSTANTIATE_FOR(dot_products, Target, true, true);

template <class Isa, bool ConjugateA, bool ConjugateB>
void dot_products_by_columns(const DotProducts& s, Index columns) {
  using V = Vec<double, Target>;
  Index j = 0;
  if (columns == 4)
    for (; j + 4 <= s.n; j += 4) rows_of_few_columns<ConjugateA, ConjugateB, 4, V>(s, j);
  if (columns >= 2)
    for (; j + 2 <= s.n; j += 2) rows_of_few_columns<ConjugateA, ConjugateB, 2, V>(s, j);
  for (; j < s.n; ++j) rows_of_few_columns<ConjugateA, ConjugateB, 1, V>(s, j);
}
VORN_INSTANTIATE_FOR(dot_products_by_columns, Target, false, false);
VORN_INSTANTIATE_FOR(dot_products_by_columns, Target, false, true);
VORN_INSTANTIATE_FOR(dot_products_by_columns, Target, true, false);
VORN_INSTANTIATE_FOR(dot_products_by_columns, Target, true, true);

template <class Isa>
void add_short_multiples_by_columns(const ShortColumns& s, Index columns, bool drained) {
  auto add = [&]<bool ConjugateB>(std::bool_constant<ConjugateB>) {
    if (drained && columns == 4) return short_columns_by_rows<ConjugateB, 2, Lying<>, true>(s, Lying<>{});
    if (drained)
      return columns == 1 ? short_columns_by_rows<ConjugateB, 0, Lying<>, true>(s, Lying<>{})
                          : short_columns_by_rows<ConjugateB, 1, Lying<>, true>(s, Lying<>{});
    columns == 1 ? short_columns_by_rows<ConjugateB, 0>(s, Lying<>{})
                 : short_columns_by_rows<ConjugateB, 1>(s, Lying<>{});
  };
  s.conjugate_b ? add(std::true_type{}) : add(std::false_type{});
}
VORN_INSTANTIATE_FOR(add_short_multiples_by_columns, Target);

template <class Isa>
void scale_column(Complex64 beta, Complex64* c, Index m) {
  if (!(beta == 0.0)) return scale_elements<Isa>(beta, c, m);
  for_each_run<Complex64, Target>(
      0, m, [&]<class V>(Index i, V) VORN_INLINE_LAMBDA { store(V::splat(0.0), c + i); });
}
VORN_INSTANTIATE_FOR(scale_column, Target);

template <class Isa, bool ConjugateA, bool ConjugateB>
void dot_products_by_drained_columns(const DotProducts& s, Index columns) {
  using V = Vec<double, Target>;
  auto walk = [&](Index j, Index end) VORN_INLINE_LAMBDA {
    if (columns >= 2)
      for (; j + 2 <= end; j += 2) rows_of_few_columns<ConjugateA, ConjugateB, 2, V>(s, j);
    for (; j < end; ++j) rows_of_few_columns<ConjugateA, ConjugateB, 1, V>(s, j);
  };
  Index j = 0;
  for (; j + drained_columns < s.n; j += drained_columns) {
    walk(j, j + drained_columns);
    drain_stores();
  }
  walk(j, s.n);
}
VORN_INSTANTIATE_FOR(dot_products_by_drained_columns, Target, false, false);
VORN_INSTANTIATE_FOR(dot_products_by_drained_columns, Target, false, true);
VORN_INSTANTIATE_FOR(dot_products_by_drained_columns, Target, true, false);
VORN_INSTANTIATE_FOR(dot_products_by_drained_columns, Target, true, true);

namespace {

/// The most steps that `three_rows_ready` holds ready, as many as the small path gives it: 1.4 KB, in a
/// block of 5.4 KB on the stack.
constexpr Index most_ready_walk_steps = 11;

/// Rows 0 to 2 of `2·Pairs` columns from j in one sweep of the steps, from the pair's rows of A at each
/// step and those turned, `x[k]` and `turned[k]`, and the odd row's parts on every lane, `odd[2k]` and
/// `odd[2k + 1]`: each element as `pair_of_columns` and `row_of_column_pairs` make it. Each line of C is
/// read and written with all its rows at once, where C's columns crowd a set or two: the pair's sweep, its
/// write-out and then the odd row's held more instructions than the core keeps in flight, so the loads of
/// C came only at the end of each and waited on the second-level cache, twice a line.
template <bool ConjugateA, bool ConjugateB, int Pairs, bool Halves, Simd W>
VORN_INLINE void three_rows_of_columns(const DotProducts& s, const W* x, const W* turned, const W* odd,
                                       Index j) {
  constexpr int cols = 2 * Pairs;
  W sums[cols], row[Pairs], row_odd[Pairs];
  unrolled<cols>([&](auto c) VORN_INLINE_LAMBDA { sums[c] = W::zero(); });
  unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA { row[g] = row_odd[g] = W::zero(); });
  const Complex64* b = s.b + j * s.across;
  const Index down = s.down, across = s.across, depth = s.k;
  auto pair_step = [&](Index k) VORN_INLINE_LAMBDA {
    const W r = x[k], r_turned = turned[k];
    unrolled<cols>([&](auto c) VORN_INLINE_LAMBDA {
      const Complex64 y = b[k * down + c * across];
      sums[c] = sums[c] + term(r, r_turned, W::splat(y.re), W::splat(y.im));
    });
  };
  auto odd_step = [&](W(&to)[Pairs], Index k) VORN_INLINE_LAMBDA {
    const W x_re = odd[2 * k], x_im = odd[2 * k + 1];
    unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA {
      const W y =
          conjugated<ConjugateB>(load_pieces<W, 2>(as_reals(b + k * down + 2 * g * across), 2 * across));
      const W y_turned = ConjugateA ? -swap_pairs(y) : swap_pairs(y);
      to[g] = to[g] + sub_add(x_re * y, x_im * y_turned);
    });
  };
  Index k = 0;
  if constexpr (Halves) {
    for (; k + 2 <= depth; k += 2) pair_step(k), pair_step(k + 1), odd_step(row, k), odd_step(row_odd, k + 1);
    unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA { row[g] = row[g] + row_odd[g]; });
  }
  for (; k < depth; ++k) pair_step(k), odd_step(row, k);
  const Complex64 alpha = s.alpha, beta = s.beta;
  Complex64* const c = s.c + j * s.ldc;
  const Index ldc = s.ldc;
  const bool reads_c = !(beta == 0.0);
  unrolled<Pairs>([&](auto g) VORN_INLINE_LAMBDA {
    Complex64* const first = c + 2 * g * ldc;
    const W scaled[2] = {times_scalar(alpha, sums[2 * g]), times_scalar(alpha, sums[2 * g + 1])};
    const W third = times_scalar(alpha, row[g]);
    if (reads_c) {
      const W old[2] = {load<W>(first), load<W>(first + ldc)};
      const W old_third = load_pieces<W, 2>(as_reals(first + 2), 2 * ldc);
      const W value = times_scalar(beta, old_third) + third;
      store(times_scalar(beta, old[0]) + scaled[0], first);
      store(half<0>(value), first + 2);
      store(times_scalar(beta, old[1]) + scaled[1], first + ldc);
      store(half<1>(value), first + ldc + 2);
    } else {
      store(scaled[0], first);
      store(half<0>(third), first + 2);
      store(scaled[1], first + ldc);
      store(half<1>(third), first + ldc + 2);
    }
  });
}

/// Three rows of `s` `columns` at a time (four or two), then two and one, each element as
/// `rows_of_few_columns` makes it, the pair's rows of A at each step, turned, and the odd row's parts on
/// every lane formed once for the whole walk. Formed again beside each pair of columns, their loads, turns
/// and signs took 13% of the instructions (`ZGEMM('C','T', 3,124,8, ...)` 31,367 a call against 27,184).
template <bool ConjugateA, bool ConjugateB>
VORN_INLINE void three_rows_ready(const DotProducts& s, Index columns) {
  using V = Vec<double, Target>;
  constexpr bool halves = !ConjugateA && !ConjugateB;
  // The steps lie in lines of their own sets, past the one or two that a column of C falls in: C's columns
  // crowd those, and steps there were loaded again from the second-level cache for each group of columns
  // (`ZGEMM('C','N', 3,117,6, ..., C,256)` 880 ns against 700 elsewhere).
  constexpr Index sets = 64, lines = 4 * most_ready_walk_steps / 2, per_line = cache_line_bytes / sizeof(V);
  alignas(cache_line_bytes) V space[(sets + lines) * per_line];
  const auto set_of = [](const void* p) {
    return Index(reinterpret_cast<std::uintptr_t>(p) / cache_line_bytes);
  };
  const Index first = (set_of(s.c) + 2 - set_of(space)) & (sets - 1);
  V* const x = space + first * per_line;
  V* const turned = x + most_ready_walk_steps;
  V* const odd = turned + most_ready_walk_steps;
  const Complex64* a = s.a + 2 * s.lda;
  for (Index k = 0; k < s.k; ++k) {
    x[k] = conjugated<ConjugateA>(load_pieces<V, 2>(as_reals(s.a + k), 2 * s.lda));
    turned[k] = ConjugateB ? -swap_pairs(x[k]) : swap_pairs(x[k]);
    odd[2 * k] = V::splat(a[k].re), odd[2 * k + 1] = V::splat(a[k].im);
  }
  Index j = 0;
  if (columns == 4)
    for (; j + 4 <= s.n; j += 4)
      three_rows_of_columns<ConjugateA, ConjugateB, 2, halves, V>(s, x, turned, odd, j);
  for (; j + 2 <= s.n; j += 2)
    three_rows_of_columns<ConjugateA, ConjugateB, 1, halves, V>(s, x, turned, odd, j);
  if (j < s.n) rows_of_few_columns<ConjugateA, ConjugateB, 1, V>(s, j);
}

}  // namespace

template <class Isa, bool ConjugateA, bool ConjugateB>
void dot_products_of_three_ready(const DotProducts& s, Index columns) {
  if constexpr (Vec<double, Target>::lanes != 4) {
    dot_products_by_columns<Isa, ConjugateA, ConjugateB>(s, 2);
  } else {
    if (s.m != 3 || s.k > most_ready_walk_steps)
      return dot_products_by_columns<Isa, ConjugateA, ConjugateB>(s, 2);
    three_rows_ready<ConjugateA, ConjugateB>(s, columns);
  }
}
VORN_INSTANTIATE_FOR(dot_products_of_three_ready, Target, false, false);
VORN_INSTANTIATE_FOR(dot_products_of_three_ready, Target, false, true);
VORN_INSTANTIATE_FOR(dot_products_of_three_ready, Target, true, false);
VORN_INSTANTIATE_FOR(dot_products_of_three_ready, Target, true, true);

}  // namespace vorn::blas::zgemm
