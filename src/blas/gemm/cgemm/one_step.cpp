// Single-complex products of one step and four rows or more, down each column of C where it lies, the
// elements side by side as C holds them: a register of four rows, then two, then one.
//
// At one step no product is fused and no tile of the depth joins another, so every element sees the same
// operations on any count of shares and in any tile: A times alpha as `pack_a` forms it, B as the B block
// holds it (a conjugate by subtraction from zero), C times beta as the copy into a C tile forms it, the
// first re·re and re·im rounded and added to it, the other two products rounded, re = P - Q and im = R + S,
// the +0 of the zero step that completes the depth, and the copy out through a product by one. Each part
// of an element takes its own lane, so the parts need not be parted: per four elements one load and one
// store of C, two exchanges of parts and nine operations (ten for a beta whose real part is not one), with
// alpha·A formed once for all the columns.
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
  VORN_INLINE static __m128 one_element(const Complex32* at) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(at)));
  }

  /// Row i of op(A) times alpha as `pack_a` forms it, its real part in both lanes of `re[2i]` and its
  /// imaginary part in both of `im[2i]`, for `rows` rows from `first`: re·ar + im·-ai and im·ar + re·ai, the
  /// conjugate by a change of sign.
  static void scaled_rows(const Product<Complex32>& p, Index first, Index rows, float* re, float* im) {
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
  template <Beta BetaKind, bool ConjugatedB>
  static void columns(const Product<Complex32>& p, Index first, Index rows, const float* a_re,
                      const float* a_im) {
    const Index n = p.n(), ldc = p.c.ld(), b_apart = p.b.is_transposed() ? 1 : p.b.stored.ld();
    const Complex32* b = p.b.stored.data();
    // (-0, +0) in each pair of lanes: the B block's conjugate as x·1 + -0 and -im + 0, and the product by one
    // of the copy out, re + im·-0 and im + re·+0.
    const __m256 signed_zeros = _mm256_setr_ps(-0.0F, 0, -0.0F, 0, -0.0F, 0, -0.0F, 0),
                 flip = _mm256_setr_ps(1, -1, 1, -1, 1, -1, 1, -1), zero = _mm256_setzero_ps();
    const float minus = p.beta.im * -1.0F, plus = p.beta.im * 1.0F;
    const __m256 beta_re = _mm256_set1_ps(p.beta.re),
                 beta_im = _mm256_setr_ps(minus, plus, minus, plus, minus, plus, minus, plus);
    Complex32* c = &p.c(first, 0);
    for (Index j = 0; j < n; ++j, c += ldc) {
      __m256 y = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(b + j * b_apart)));
      if constexpr (ConjugatedB) y = add(mul(y, flip), signed_zeros);
      const __m256 turned = exchanged(y);
      // The elements of a register at `at`, its rows' alpha·A from row i.
      auto update = [&](auto x, Index i, auto by) VORN_INLINE_LAMBDA {
        using W = decltype(x);
        auto cut = [](__m256 v) VORN_INLINE_LAMBDA {
          if constexpr (sizeof(W) == 16) {
            return low(v);
          } else {
            return v;
          }
        };
        W old = cut(zero);
        if constexpr (BetaKind != Beta::zero) {
          old = add(BetaKind == Beta::unit ? x : mul(x, cut(beta_re)), mul(exchanged(x), cut(beta_im)));
        }
        W re, im;
        if constexpr (sizeof(W) == 16) {
          re = _mm_loadu_ps(a_re + 2 * i), im = _mm_loadu_ps(a_im + 2 * i);
        } else {
          re = _mm256_loadu_ps(a_re + 2 * i), im = _mm256_loadu_ps(a_im + 2 * i);
        }
        W e = add_sub(add(mul(re, cut(y)), old), mul(im, cut(turned)));
        e = add(e, cut(zero));
        by(add(e, mul(exchanged(e), cut(signed_zeros))));
      };
      Index i = 0;
      for (; i + 4 <= rows; i += 4) {
        float* at = as_reals(c + i);
        update(_mm256_loadu_ps(at), i, [&](__m256 out) VORN_INLINE_LAMBDA { _mm256_storeu_ps(at, out); });
      }
      if (i + 2 <= rows) {
        float* at = as_reals(c + i);
        update(_mm_loadu_ps(at), i, [&](__m128 out) VORN_INLINE_LAMBDA { _mm_storeu_ps(at, out); });
        i += 2;
      }
      if (i < rows) {
        Complex32* at = c + i;
        update(one_element(at), i, [&](__m128 out) VORN_INLINE_LAMBDA {
          _mm_storel_epi64(reinterpret_cast<__m128i_u*>(at), _mm_castps_si128(out));
        });
      }
    }
  }
};

}  // namespace

template <class Isa>
void one_step_kernel(const Product<Complex32>& p) {
  if constexpr (Isa::vector_bytes == 32) {
    // Room past the rows for the whole register that each of the last one to three is stored in.
    alignas(32) float a_re[2 * most_rows + 8], a_im[2 * most_rows + 8];
    const bool conjugated_b = p.b.op == Op::adjoint;
    const Beta kind = p.beta == Complex32(0) ? Beta::zero : p.beta.re == 1.0F ? Beta::unit : Beta::other;
    auto run = [&]<Beta Kind>(Index first, Index rows) {
      conjugated_b ? OneStep<Isa>::template columns<Kind, true>(p, first, rows, a_re, a_im)
                   : OneStep<Isa>::template columns<Kind, false>(p, first, rows, a_re, a_im);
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
}
VORN_INSTANTIATE_FOR(one_step_kernel, Target);

}  // namespace vorn::blas::cgemm
