// Single-complex products of one step, down each column of C where it lies, the elements side by side as C
// holds them, four rows a register.
//
// At one step no product is fused and no tile of the depth joins another, so every element sees the same
// operations on any count of shares and in any tile: A times alpha as `pack_a` forms it, B as the B block
// holds it (a conjugate by subtraction from zero), C times beta as the copy into a C tile forms it, the
// first re·re and re·im rounded and added to it, the other two products rounded, re = P - Q and im = R + S,
// the +0 of the zero step that completes the depth, and the copy out through a product by one. Each part
// of an element takes its own lane, so the parts need not be parted: per four elements one load and one
// store of C, two exchanges of parts and nine operations (ten for a beta whose real part is not one), with
// alpha·A formed once for all the columns. The last one to three rows of a column, all the rows of a product
// of fewer than four, would fill a register of their own with as many operations: they take two or four
// columns at once.
//
// Beside a C whose columns crowd one or two sets of the first-level cache, `held_one_step_kernel` walks the
// same way with its stores held (held_stores.h).
#include <utility>

#include "blas/gemm/cgemm/held_stores.h"
#include "blas/gemm/cgemm/kernels.h"
#include "blas/gemm/cgemm/pairs.h"
#include "frame/elements.h"

namespace vorn::blas::cgemm {
namespace {

/// The most rows whose alpha·A one pass over the columns takes.
constexpr Index most_rows = 128;

/// How beta meets C: not at all (zero, C not read), through the products by its imaginary part alone (a
/// real part of one, whose products give each part as it is), or through all four.
enum class Beta { zero, unit, other };

template <class Isa>
struct OneStep {
  /// The operations of a register of 256 or of 128 bits, by overloads on its type.
  VORN_INLINE static __m256 mul(__m256 x, __m256 y) { return _mm256_mul_ps(x, y); }
  VORN_INLINE static __m128 mul(__m128 x, __m128 y) { return _mm_mul_ps(x, y); }
  VORN_INLINE static __m256 add(__m256 x, __m256 y) { return _mm256_add_ps(x, y); }
  VORN_INLINE static __m128 add(__m128 x, __m128 y) { return _mm_add_ps(x, y); }
  VORN_INLINE static __m256 add_sub(__m256 x, __m256 y) { return _mm256_addsub_ps(x, y); }
  VORN_INLINE static __m128 add_sub(__m128 x, __m128 y) { return _mm_addsub_ps(x, y); }
  VORN_INLINE static __m256 exchanged(__m256 x) { return _mm256_permute_ps(x, 0xB1); }
  VORN_INLINE static __m128 exchanged(__m128 x) { return _mm_permute_ps(x, 0xB1); }
  VORN_INLINE static __m128 low(__m256 x) { return _mm256_castps256_ps128(x); }
  /// A register of 256 bits as one of `W`'s width: its low half for 128 bits.
  template <class W>
  VORN_INLINE static W fit(__m256 x) {
    if constexpr (sizeof(W) == 16) {
      return low(x);
    } else {
      return x;
    }
  }
  VORN_INLINE static __m128 one_element(const Complex32* at) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(at)));
  }

  /// Row i of op(A) times alpha as `pack_a` forms it, its real part in both lanes of `re[2i]` and its
  /// imaginary part in both of `im[2i]`, for `rows` rows from `first`: re·ar + im·-ai and im·ar + re·ai, the
  /// conjugate by a change of sign. In line in both kernels, as it was in the one kernel before the other.
  VORN_INLINE static void scaled_rows(const Product<Complex32>& p, Index first, Index rows, float* re,
                                      float* im) {
    const bool transposed = p.a.is_transposed(), conjugated = p.a.op == Op::adjoint;
    const Index apart = transposed ? p.a.stored.ld() : 1;
    const Complex32* from = transposed ? &p.a.stored(0, first) : &p.a.stored(first, 0);
    const __m256 ar = _mm256_set1_ps(p.alpha.re),
                 signs = _mm256_setr_ps(0, -0.0F, 0, -0.0F, 0, -0.0F, 0, -0.0F);
    const float minus = p.alpha.im * -1.0F, plus = p.alpha.im * 1.0F;
    const __m256 ai = _mm256_setr_ps(minus, plus, minus, plus, minus, plus, minus, plus);
    auto put = [&](__m256 x, Index i) VORN_INLINE_LAMBDA {
      if (conjugated) x = _mm256_xor_ps(x, signs);
      const __m256 y = add(mul(x, ar), mul(exchanged(x), ai));
      _mm256_storeu_ps(re + 2 * i, _mm256_moveldup_ps(y));
      _mm256_storeu_ps(im + 2 * i, _mm256_movehdup_ps(y));
    };
    Index i = 0;
    for (; i + 4 <= rows; i += 4) {
      const Complex32* at = from + i * apart;
      if (!transposed) {
        put(_mm256_loadu_ps(as_reals(at)), i);
        continue;
      }
      auto two = [&](Index r) VORN_INLINE_LAMBDA {
        return _mm_loadh_pi(one_element(at + r * apart),
                            reinterpret_cast<const __m64*>(at + (r + 1) * apart));
      };
      put(_mm256_set_m128(two(2), two(0)), i);
    }
    // The last one to three rows one by one; the lanes past them are never stored.
    for (; i < rows; ++i) put(_mm256_castps128_ps256(one_element(from + i * apart)), i);
  }

  /// Rows `first`, ..., `first` + `rows` - 1 of every column, alpha·A as `scaled_rows` leaves it.
  template <Beta BetaKind, bool ConjugatedB, bool Held>
  static void columns(const Product<Complex32>& p, Index first, Index rows, const float* a_re,
                      const float* a_im, bool crowded) {
    const Index n = p.n(), ldc = p.c.ld(), b_apart = p.b.is_transposed() ? 1 : p.b.stored.ld();
    const Complex32* b = p.b.stored.data();
    // (-0, +0) in each pair of lanes: the B block's conjugate as x·1 + -0 and -im + 0, and the product by one
    // of the copy out, re + im·-0 and im + re·+0.
    const __m256 signed_zeros = _mm256_setr_ps(-0.0F, 0, -0.0F, 0, -0.0F, 0, -0.0F, 0),
                 flip = _mm256_setr_ps(1, -1, 1, -1, 1, -1, 1, -1), zero = _mm256_setzero_ps();
    const float minus = p.beta.im * -1.0F, plus = p.beta.im * 1.0F;
    const __m256 beta_re = _mm256_set1_ps(p.beta.re),
                 beta_im = _mm256_setr_ps(minus, plus, minus, plus, minus, plus, minus, plus);
    // The elements `x` of C from the steps `y` of B and their parts exchanged, `turned`, each beside its
    // alpha·A in `re` and `im`.
    auto update = [&](auto x, auto re, auto im, auto y, auto turned) VORN_INLINE_LAMBDA {
      using W = decltype(x);
      W old = fit<W>(zero);
      if constexpr (BetaKind != Beta::zero)
        old = add(BetaKind == Beta::unit ? x : mul(x, fit<W>(beta_re)), mul(exchanged(x), fit<W>(beta_im)));
      W e = add_sub(add(mul(re, y), old), mul(im, turned));
      e = add(e, fit<W>(zero));
      return add(e, mul(exchanged(e), fit<W>(signed_zeros)));
    };
    // Steps of B as the B block holds them, and their parts exchanged.
    auto held = [&](auto y) VORN_INLINE_LAMBDA {
      using W = decltype(y);
      if constexpr (ConjugatedB) y = add(mul(y, fit<W>(flip)), fit<W>(signed_zeros));
      return std::pair{y, exchanged(y)};
    };
    auto step_of = [&](Index j) VORN_INLINE_LAMBDA { return b + j * b_apart; };
    auto pair_at = [](const Complex32* at) VORN_INLINE_LAMBDA {
      return _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(at)));
    };
    auto put_one = [](__m128 x, Complex32* at) VORN_INLINE_LAMBDA {
      _mm_storel_epi64(reinterpret_cast<__m128i_u*>(at), _mm_castps_si128(x));
    };
    const Index whole = round_down(rows, 4);
    HeldStores<Held> gate(p);
    Complex32* c = &p.c(first, 0);
    for (Index j = 0; j < n && (whole > 0 || crowded); ++j, c += ldc) {
      const auto [y, turned] =
          held(_mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(step_of(j)))));
      for (Index i = 0; i < whole; i += 4) {
        float* at = as_reals(c + i);
        _mm256_storeu_ps(at, update(_mm256_loadu_ps(at), _mm256_loadu_ps(a_re + 2 * i),
                                    _mm256_loadu_ps(a_im + 2 * i), y, turned));
      }
      gate.after(1);
      if (!crowded) continue;
      // Beside a C whose columns crowd the first-level cache, each column's lines once: its last one to three
      // rows as two and one.
      Index i = whole;
      if (i + 2 <= rows) {
        float* at = as_reals(c + i);
        _mm_storeu_ps(at, update(_mm_loadu_ps(at), _mm_loadu_ps(a_re + 2 * i), _mm_loadu_ps(a_im + 2 * i),
                                 low(y), low(turned)));
        i += 2;
      }
      if (i < rows)
        put_one(update(one_element(c + i), _mm_loadu_ps(a_re + 2 * i), _mm_loadu_ps(a_im + 2 * i), low(y),
                       low(turned)),
                c + i);
    }
    if (crowded) return;
    // The last one to three rows: two rows of two columns in the halves of a register, then one row of four
    // columns in its lanes, and the columns left over one at a time.
    Index i = whole;
    c = &p.c(first + i, 0);
    if (i + 2 <= rows) {
      const __m256 re = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(a_re + 2 * i)),
                   im = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(a_im + 2 * i));
      Index j = 0;
      for (; j + 2 <= n; j += 2) {
        float *at = as_reals(c + j * ldc), *next = as_reals(c + (j + 1) * ldc);
        const auto [y, turned] = held(_mm256_set_m128(pair_at(step_of(j + 1)), pair_at(step_of(j))));
        const __m256 out = update(_mm256_loadu2_m128(next, at), re, im, y, turned);
        _mm_storeu_ps(at, low(out)), _mm_storeu_ps(next, _mm256_extractf128_ps(out, 1));
        gate.after(2);
      }
      if (j < n) {
        float* at = as_reals(c + j * ldc);
        const auto [y, turned] = held(pair_at(step_of(j)));
        _mm_storeu_ps(at, update(_mm_loadu_ps(at), low(re), low(im), y, turned));
      }
      i += 2, c += 2;
    }
    if (i < rows) {
      const __m256 re = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(a_re + 2 * i))),
                   im = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(a_im + 2 * i)));
      auto two = [&](const Complex32* at, Index apart) VORN_INLINE_LAMBDA {
        return _mm_loadh_pi(one_element(at), reinterpret_cast<const __m64*>(at + apart));
      };
      Index j = 0;
      for (; j + 4 <= n; j += 4) {
        Complex32* at = c + j * ldc;
        const auto [y, turned] = held(
            p.b.is_transposed() ? _mm256_loadu_ps(as_reals(step_of(j)))
                                : _mm256_set_m128(two(step_of(j + 2), b_apart), two(step_of(j), b_apart)));
        const __m256 out = update(_mm256_set_m128(two(at + 2 * ldc, ldc), two(at, ldc)), re, im, y, turned);
        const __m128 front = low(out), back = _mm256_extractf128_ps(out, 1);
        put_one(front, at), _mm_storeh_pi(reinterpret_cast<__m64*>(at + ldc), front);
        put_one(back, at + 2 * ldc), _mm_storeh_pi(reinterpret_cast<__m64*>(at + 3 * ldc), back);
        gate.after(4);
      }
      for (; j < n; ++j) {
        Complex32* at = c + j * ldc;
        const auto [y, turned] = held(pair_at(step_of(j)));
        put_one(update(one_element(at), low(re), low(im), y, turned), at);
      }
    }
  }
};

/// The product, its stores held if `Held`.
template <class Isa, bool Held>
VORN_INLINE void one_step_walk(const Product<Complex32>& p, bool crowded) {
  // Room past the rows for the whole register that each of the last one to three is stored in.
  alignas(32) float a_re[2 * most_rows + 8], a_im[2 * most_rows + 8];
  const bool conjugated_b = p.b.op == Op::adjoint;
  const Beta kind = p.beta == Complex32(0) ? Beta::zero : p.beta.re == 1.0F ? Beta::unit : Beta::other;
  auto run = [&]<Beta Kind>(Index first, Index rows) {
    conjugated_b ? OneStep<Isa>::template columns<Kind, true, Held>(p, first, rows, a_re, a_im, crowded)
                 : OneStep<Isa>::template columns<Kind, false, Held>(p, first, rows, a_re, a_im, crowded);
  };
  for (Index first = 0; first < p.m(); first += most_rows) {
    const Index rows = min(most_rows, p.m() - first);
    OneStep<Isa>::scaled_rows(p, first, rows, a_re, a_im);
    if (kind == Beta::zero) {
      run.template operator()<Beta::zero>(first, rows);
    } else if (kind == Beta::unit) {
      run.template operator()<Beta::unit>(first, rows);
    } else {
      run.template operator()<Beta::other>(first, rows);
    }
  }
}

}  // namespace

template <class Isa>
void one_step_kernel(const Product<Complex32>& p, bool crowded) {
  if constexpr (Isa::vector_bytes == 32) one_step_walk<Isa, false>(p, crowded);
}
VORN_INSTANTIATE_FOR(one_step_kernel, Target);

template <class Isa>
void held_one_step_kernel(const Product<Complex32>& p, bool crowded) {
  if constexpr (Isa::vector_bytes == 32) one_step_walk<Isa, true>(p, crowded);
}
VORN_INSTANTIATE_FOR(held_one_step_kernel, Target);

}  // namespace vorn::blas::cgemm
