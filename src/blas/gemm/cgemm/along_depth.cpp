// Single-complex products in place whose A is transposed or conjugated, beside a few columns, or of one to
// three rows beside any number: each row of A is read along the depth where it lies, as an A tile holds it,
// where turning the rows into the lanes of registers would cost more than the product.
//
// Each element of C sees the operations that the tiles give it, in their order (kernels.h): A times alpha as
// `pack_a` forms it, B as the B block holds it (a conjugate by subtraction from zero, zeros to complete an
// odd depth), C times beta as the copy into a C tile forms it, the sums of the vector or the scalar path,
// fused where the tile of the shares' strips that holds the element would be, and the copy back through a
// product by one.
#include <array>
#include <bit>

#include "blas/gemm/cgemm/kernels.h"
#include "blas/gemm/cgemm/pairs.h"
#include "frame/elements.h"
#include "frame/threads.h"

namespace vorn::blas::cgemm {
namespace {

/// How the tiles of the depth of a block of C are fused: those before the last, and the last; and whether
/// the last, of at most four steps after others, takes every row on the scalar path.
struct DepthTiles {
  bool whole, last, scalar_last;
};

template <class Isa>
struct AlongDepth {
  using V = Vec<float, Isa>;

  /// One element at `at`, the rest of the register zeros, and its store: loads and stores of eight bytes that
  /// ask for no alignment, as an element of single complex has only that of a real.
  VORN_INLINE static __m128 one_element(const Complex32* at) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(at)));
  }
  VORN_INLINE static void put_one_element(__m128 x, Complex32* to) {
    _mm_storel_epi64(reinterpret_cast<__m128i_u*>(to), _mm_castps_si128(x));
  }

  VORN_INLINE static V exchanged(V x) { return V{_mm256_permute_ps(x.raw, 0xB1)}; }

  using Factor = PairFactor<V>;

  /// Rows `first`, ..., `end` - 1 of op(A), fours on the vector path up to `grouped` and the rest on the
  /// scalar path, by the columns `cols` of op(B), C read and written where it lies. Two steps of a row in
  /// each half of a register, times alpha. On the vector path a half holds one element's eight sums in the
  /// lanes of two registers, re·re, im·im, re·re, im·im of an even and an odd step, and re·im, im·re alike,
  /// as the tiles lay them out, and they meet in the tiles' order as each tile of the depth ends. An odd
  /// depth's last pair meets zeros in A and B, as in the tiles. A tile on the scalar path keeps an element's
  /// four sums in the lanes of a half, and adds the completing step's +0 to each.
  static void run(const Product<Complex32>& p, DepthTiles tiles, Index first, Index grouped, Index end,
                  Range cols) {
    const Index depth = p.k(), u = tile_size(), ldc = p.c.ld(), pairs = ceil_div(depth, 2),
                width = cols.size();
    Complex32* const c = &p.c(0, cols.first);
    // Each pair of steps of a column of op(B) in both halves, as it is and with its parts exchanged.
    alignas(32) float pair[along_depth_columns][along_depth_steps / 2][2][V::lanes];
    // The operand conjugates by a change of sign, the B block by a subtraction from zero: x·1 + -0 is x, and
    // -im + 0 is 0 - im. The zeros that complete an odd depth stay +0.
    const bool conjugated_b = p.b.op == Op::adjoint, transposed_b = p.b.is_transposed();
    const __m128 flip = _mm_setr_ps(1.0F, -1.0F, 1.0F, -1.0F), zeros = _mm_setr_ps(-0.0F, 0.0F, -0.0F, 0.0F);
    const Index b_step = transposed_b ? p.b.stored.ld() : 1;
    for (Index w = 0; w < width; ++w) {
      const Index j = cols.first + w;
      const Complex32* column = transposed_b ? &p.b.stored(j, 0) : &p.b.stored(0, j);
      for (Index q = 0; q < pairs; ++q) {
        const Complex32* at = column + 2 * q * b_step;
        __m128 x = !transposed_b && 2 * q + 1 < depth ? _mm_loadu_ps(as_reals(at)) : one_element(at);
        if (transposed_b && 2 * q + 1 < depth)
          x = _mm_loadh_pi(x, reinterpret_cast<const __m64*>(at + b_step));
        if (conjugated_b) x = _mm_add_ps(_mm_mul_ps(x, flip), zeros);
        const __m256 both = _mm256_set_m128(x, x);
        _mm256_store_ps(pair[w][q][0], both);
        _mm256_store_ps(pair[w][q][1], _mm256_permute_ps(both, 0xB1));
      }
    }
    const bool conjugated = p.a.op == Op::adjoint;
    const Factor alpha(p.alpha, false);
    const V minus_zero = V::splat(0.0F * -1.0F);
    // A sign in the second lane of each half: to conjugate, and to subtract the sums of im·im.
    const __m256 second_sign = _mm256_setr_ps(0.0F, -0.0F, 0.0F, 0.0F, 0.0F, -0.0F, 0.0F, 0.0F);
    const __m256 odd_signs = _mm256_setr_ps(0.0F, -0.0F, 0.0F, -0.0F, 0.0F, -0.0F, 0.0F, -0.0F);
    const __m256 first_two = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, 0, 0, -1, -1, 0, 0));
    auto times_alpha = [&](V x) VORN_INLINE_LAMBDA {
      if (conjugated) x = V{_mm256_xor_ps(x.raw, odd_signs)};
      return alpha(x);
    };
    // beta·C of four rows of a column as the copy into a C tile forms it; zeros, without reading C, for a
    // beta of zero. A real part of one leaves out its products, which give each part as it is.
    const bool beta_zero = p.beta == Complex32(0);
    const Factor beta(p.beta, true);
    // Of the one to three scalar rows only those there are are read and written.
    auto old_of = [&](const Complex32* at, Index count) VORN_INLINE_LAMBDA {
      if (beta_zero) return V::zero();
      if (count == 4) return beta(V::load(as_reals(at)));
      const __m128 low = count >= 2 ? _mm_loadu_ps(as_reals(at)) : one_element(at),
                   high = count == 3 ? one_element(at + 2) : _mm_setzero_ps();
      return beta(V{_mm256_set_m128(high, low)});
    };
    // Four rows from `row` as two registers, rows 0 and 2 in the halves of one, 1 and 3 in the other, each
    // half made by `half_of(row's reals)`; past `end` the last row again.
    auto rows_of = [&](Index row, const auto& half_of) VORN_INLINE_LAMBDA {
      const float* from[4];
      unrolled<4>([&](auto r)
                      VORN_INLINE_LAMBDA { from[r] = as_reals(&p.a.stored(0, min(row + r, end - 1))); });
      return std::array{times_alpha(V{_mm256_set_m128(half_of(from[2]), half_of(from[0]))}),
                        times_alpha(V{_mm256_set_m128(half_of(from[3]), half_of(from[1]))})};
    };

    // `Groups` fours of rows from `row` by `Cols` columns from `w`, or (`Scalar`) the last one to three
    // rows, on the scalar path.
    auto block = [&]<int Groups, int Cols, bool Scalar = false>(Index row, Index w) VORN_INLINE_LAMBDA {
      const Index count = Scalar ? end - row : 4;
      // The elements of each four rows of each column, rows 0 to 3 in order.
      V element[Groups][Cols];
      unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
        unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
          element[g][j] = old_of(c + (w + j) * ldc + row + 4 * g, count);
        });
      });
      // Lane `Lane` of each half of an element's four rows where `Mask` says, -0 elsewhere: what joins the
      // first products, which x + -0 leaves as they are.
      auto joined = [&]<int Order, int Mask>(V e) VORN_INLINE_LAMBDA {
        return V{_mm256_blend_ps(minus_zero.raw, _mm256_permute_ps(e.raw, Order), Mask)};
      };
      auto tile = [&](Index from, Index to, auto fused) VORN_INLINE_LAMBDA {
        V re[Groups][2][Cols], im[Groups][2][Cols];
        // Pair q, the first of the tile if `Begin`, the last of an odd depth if `Odd`.
        auto take = [&]<bool Begin, bool Odd>(Index q) VORN_INLINE_LAMBDA {
          unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
            auto x = rows_of(row + 4 * g, [&](const float* at) VORN_INLINE_LAMBDA {
              return Odd ? one_element(reinterpret_cast<const Complex32*>(at) + 2 * q)
                         : _mm_loadu_ps(at + 4 * q);
            });
            if constexpr (Odd)
              unrolled<2>([&](auto h) VORN_INLINE_LAMBDA { x[h] = V{_mm256_and_ps(x[h].raw, first_two)}; });
            unrolled<2>([&](auto h) VORN_INLINE_LAMBDA {
              unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
                const V straight = V::load(pair[w + j][q][0]), turned = V::load(pair[w + j][q][1]);
                if constexpr (Begin) {
                  constexpr int lane = 2 * h;
                  re[g][h][j] =
                      x[h] * straight + joined.template operator()<lane * 0x55, 0x11>(element[g][j]);
                  im[g][h][j] =
                      x[h] * turned + joined.template operator()<(lane + 1) * 0x55, 0x11>(element[g][j]);
                } else {
                  re[g][h][j] = step<fused>(x[h], straight, re[g][h][j]);
                  im[g][h][j] = step<fused>(x[h], turned, im[g][h][j]);
                }
              });
            });
          });
        };
        const Index q_end = to / 2;
        take.template operator()<true, false>(from / 2);
        for (Index q = from / 2 + 1; q < q_end; ++q) take.template operator()<false, false>(q);
        if (to % 2 == 1) take.template operator()<false, true>(q_end);
        // (l0 + l2) - (l1 + l3) of the sums against B as it is, (l0 + l1) + (l2 + l3) of the others.
        unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
          unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
            __m256 h[2];
            unrolled<2>([&](auto r) VORN_INLINE_LAMBDA {
              h[r] = _mm256_xor_ps(_mm256_hadd_ps(_mm256_permute_ps(re[g][r][j].raw, 0xD8), im[g][r][j].raw),
                                   second_sign);
            });
            element[g][j] = V{_mm256_hadd_ps(h[0], h[1])};
          });
        });
      };
      // A tile on the scalar path: P, Q, R and S of an element in the lanes of a half, each step's B as
      // (re, im, im, re), whose product by an element of A repeated gives the four sums of its term.
      auto scalar_tile = [&](Index from, Index to, auto fused) VORN_INLINE_LAMBDA {
        V s[Groups][2][Cols];
        auto take = [&]<bool Begin>(Index l) VORN_INLINE_LAMBDA {
          unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
            auto x = rows_of(row + 4 * g, [&](const float* at) VORN_INLINE_LAMBDA {
              return _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(at + 2 * l)));
            });
            unrolled<2>([&](auto h) VORN_INLINE_LAMBDA {
              unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
                const __m256 straight = _mm256_load_ps(pair[w + j][l / 2][0]),
                             turned = _mm256_load_ps(pair[w + j][l / 2][1]);
                const V y{l % 2 == 0 ? _mm256_shuffle_ps(straight, turned, 0x44)
                                     : _mm256_shuffle_ps(straight, turned, 0xEE)};
                if constexpr (Begin) {
                  constexpr int order = h == 0 ? 0x50 : 0xFA;
                  s[g][h][j] = x[h] * y + joined.template operator()<order, 0x55>(element[g][j]);
                } else {
                  s[g][h][j] = step<fused>(x[h], y, s[g][h][j]);
                }
              });
            });
          });
        };
        take.template operator()<true>(from);
        for (Index l = from + 1; l < to; ++l) take.template operator()<false>(l);
        unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
          unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
            __m256 h[2];
            unrolled<2>([&](auto r) VORN_INLINE_LAMBDA {
              V sums = s[g][r][j];
              if (depth % 2 == 1) sums = sums + V::zero();
              h[r] = _mm256_xor_ps(sums.raw, second_sign);
            });
            element[g][j] = V{_mm256_hadd_ps(h[0], h[1])};
          });
        });
      };
      // The steps `from`, ..., `to` - 1 of a tile of the depth, fused if `fused` says.
      auto take_tile = [&](Index from, Index to, bool fused, bool scalar) VORN_INLINE_LAMBDA {
        auto take = [&](auto fusion) VORN_INLINE_LAMBDA {
          if (Scalar || scalar) return scalar_tile(from, to, fusion);
          if constexpr (!Scalar) tile(from, to, fusion);
        };
        if constexpr (Isa::fused)
          if (fused) return take(std::true_type{});
        take(std::false_type{});
      };
      Index from = 0;
      for (; from + u < depth; from += u) take_tile(from, from + u, tiles.whole, false);
      take_tile(from, depth, tiles.last, tiles.scalar_last);
      // Out as the copy out of a C tile leaves an element: re + im·-0, im + re·+0.
      const V by_zero{_mm256_blend_ps(minus_zero.raw, V::zero().raw, 0xAA)};
      unrolled<Groups>([&](auto g) VORN_INLINE_LAMBDA {
        unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
          const V e = element[g][j], out = e + exchanged(e) * by_zero;
          Complex32* at = c + (w + j) * ldc + row + 4 * g;
          if (count == 4) return out.store(as_reals(at));
          const __m128 low = half<0>(out).raw;
          count >= 2 ? _mm_storeu_ps(as_reals(at), low) : put_one_element(low, at);
          if (count == 3) put_one_element(half<1>(out).raw, at + 2);
        });
      });
    };
    for (Index w = 0; w < width;) {
      Index row = first;
      if (width - w == 3) {
        for (; row < grouped; row += 4) block.template operator()<1, 3>(row, w);
        if (row < end) block.template operator()<1, 3, true>(row, w);
        w += 3;
      } else if (width - w >= 2) {
        for (; row < grouped; row += 4) block.template operator()<1, 2>(row, w);
        if (row < end) block.template operator()<1, 2, true>(row, w);
        w += 2;
      } else {
        for (; row + 8 <= grouped; row += 8) block.template operator()<2, 1>(row, w);
        if (row < grouped) block.template operator()<1, 1>(row, w), row += 4;
        if (row < end) block.template operator()<1, 1, true>(row, w);
        w += 1;
      }
    }
  }

  /// Row i of op(A) times alpha as `pack_a` forms it, for each of `rows` rows, at `to + i * depth`.
  static void scale_rows(const Product<Complex32>& p, Index rows, Complex32* to) {
    const Index depth = p.k();
    const Factor alpha(p.alpha, false);
    const __m256 odd_signs = _mm256_setr_ps(0.0F, -0.0F, 0.0F, -0.0F, 0.0F, -0.0F, 0.0F, -0.0F);
    const bool conjugated = p.a.op == Op::adjoint;
    auto scaled = [&](V x) VORN_INLINE_LAMBDA {
      if (conjugated) x = V{_mm256_xor_ps(x.raw, odd_signs)};
      return alpha(x);
    };
    // The last one to three steps one by one, in the lanes of the first half.
    auto scaled_one = [&](const Complex32* from, Complex32* at) VORN_INLINE_LAMBDA {
      __m128 x = one_element(from);
      if (conjugated) x = _mm_xor_ps(x, _mm256_castps256_ps128(odd_signs));
      x = _mm_add_ps(_mm_mul_ps(x, _mm256_castps256_ps128(alpha.re.raw)),
                     _mm_mul_ps(_mm_permute_ps(x, 0xB1), _mm256_castps256_ps128(alpha.im.raw)));
      put_one_element(x, at);
    };
    for (Index i = 0; i < rows; ++i, to += depth) {
      if (!p.a.is_transposed()) {
        // A row of an A as stored, its steps a column apart.
        for (Index l = 0; l < depth; ++l) scaled_one(&p.a.stored(i, l), to + l);
        continue;
      }
      const Complex32* row = &p.a.stored(0, i);
      Index l = 0;
      for (; l + 4 <= depth; l += 4) scaled(V::load(as_reals(row + l))).store(as_reals(to + l));
      for (; l < depth; ++l) scaled_one(row + l, to + l);
    }
  }

  /// One to three rows of op(A), all on the scalar path, by the columns `cols` of op(B), C read and written
  /// where it lies: `a` holds the rows times alpha, as `scale_rows` leaves them. The elements of two columns
  /// of a row lie in the halves of a register, each with its four sums in the lanes of its half as a row of
  /// the scalar path keeps them: the row's step repeated, by the column's step as (re, im, im, re). Each sum
  /// is a chain over the depth, so a pass takes as many columns as keep the multiply-adds busy.
  static void few_rows(const Product<Complex32>& p, DepthTiles tiles, const Complex32* a, Index rows,
                       Range cols) {
    const Index depth = p.k(), u = tile_size(), ldc = p.c.ld();
    const bool conjugated_b = p.b.op == Op::adjoint;
    const Index b_step = p.b.is_transposed() ? p.b.stored.ld() : 1,
                b_column = p.b.is_transposed() ? 1 : p.b.stored.ld();
    const Complex32* const b = p.b.stored.data();
    const V flip{_mm256_setr_ps(1.0F, -1.0F, 1.0F, -1.0F, 1.0F, -1.0F, 1.0F, -1.0F)},
        zeros{_mm256_setr_ps(-0.0F, 0.0F, -0.0F, 0.0F, -0.0F, 0.0F, -0.0F, 0.0F)};
    const bool beta_zero = p.beta == Complex32(0);
    const Factor beta(p.beta, true);
    const V minus_zero = V::splat(0.0F * -1.0F);
    const __m256 second_sign = _mm256_setr_ps(0.0F, -0.0F, 0.0F, 0.0F, 0.0F, -0.0F, 0.0F, 0.0F);

    // `Rows` rows by `count` columns from `first`, two a register in `Regs` registers, the last one's second
    // half repeating its first where `count` is odd. `Side` loads the steps of two columns that lie side by
    // side in a transposed B at once, and parts them in the halves; a lone last column is loaded beside the
    // one before it.
    auto block = [&]<int Rows, int Regs, bool Side>(Index first, Index count) VORN_INLINE_LAMBDA {
      auto at = [&](Index i, Index column)
                    VORN_INLINE_LAMBDA { return p.c.data() + (first + column) * ldc + i; };
      const Complex32* column[Regs][2];
      unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
        const bool alone = 2 * r + 1 == count;
        column[r][0] = b + (first + 2 * r - (Side && alone)) * b_column;
        column[r][1] = b + (first + min(Index{2 * r + 1}, count - 1)) * b_column;
      });
      const __m256i parted = _mm256_setr_epi32(0, 1, 1, 0, 2, 3, 3, 2),
                    last = count % 2 == 1 ? _mm256_setr_epi32(2, 3, 3, 2, 2, 3, 3, 2) : parted;
      // Element (i, column) in the first two lanes of its half: beta·C as the copy into a C tile forms it.
      V element[Rows][Regs];
      unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
        unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
          if (beta_zero) return void(element[i][r] = V::zero());
          const __m128 low = one_element(at(i, 2 * r)),
                       high = 2 * r + 1 < count ? one_element(at(i, 2 * r + 1)) : low;
          element[i][r] = beta(V{_mm256_set_m128(high, low)});
        });
      });
      auto tile = [&](Index from, Index to, auto fused) VORN_INLINE_LAMBDA {
        V s[Rows][Regs];
        // Step l of each row by step l of each register's columns, `y(r)`; the first of the tile if `Begin`.
        auto steps_by = [&]<bool Begin>(Index l, const auto& y) VORN_INLINE_LAMBDA {
          V x[Rows];
          unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
            x[i] =
                V{_mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(a + i * depth + l)))};
          });
          unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
            const V column_step = y(r);
            unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
              if constexpr (Begin) {
                // C joins the first re·re and re·im; x + -0 leaves the other two as they are.
                const V joined{
                    _mm256_blend_ps(minus_zero.raw, _mm256_permute_ps(element[i][r].raw, 0x50), 0x55)};
                s[i][r] = x[i] * column_step + joined;
              } else {
                s[i][r] = step<fused>(x[i], column_step, s[i][r]);
              }
            });
          });
        };
        // x·1 + -0 is x, and -im + 0 is 0 - im: the B block's conjugate.
        auto conjugate = [&](V y) VORN_INLINE_LAMBDA { return conjugated_b ? y * flip + zeros : y; };
        auto take = [&]<bool Begin>(Index l) VORN_INLINE_LAMBDA {
          steps_by.template operator()<Begin>(l, [&](auto r) VORN_INLINE_LAMBDA {
            if constexpr (Side) {
              const V y = conjugate(
                  V{_mm256_broadcast_ps(reinterpret_cast<const __m128*>(column[r][0] + l * b_step))});
              return V{_mm256_permutevar_ps(y.raw, r + 1 == Regs ? last : parted)};
            } else {
              const V y = conjugate(V{_mm256_set_m128(one_element(column[r][1] + l * b_step),
                                                      one_element(column[r][0] + l * b_step))});
              return V{_mm256_permute_ps(y.raw, 0x14)};
            }
          });
        };
        // Steps l and l + 1, where they lie side by side in each column.
        auto take_two = [&]<bool Begin>(Index l) VORN_INLINE_LAMBDA {
          V both[Regs];
          unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
            both[r] = conjugate(
                V{_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(as_reals(column[r][0] + l))),
                                       _mm_loadu_ps(as_reals(column[r][1] + l)), 1)});
          });
          steps_by.template operator()<Begin>(
              l, [&](auto r) VORN_INLINE_LAMBDA { return V{_mm256_permute_ps(both[r].raw, 0x14)}; });
          steps_by.template operator()<false>(
              l + 1, [&](auto r) VORN_INLINE_LAMBDA { return V{_mm256_permute_ps(both[r].raw, 0xBE)}; });
        };
        Index l = from;
        if (Side || b_step != 1) {
          take.template operator()<true>(l++);
        } else {
          if (l + 2 <= to) {
            take_two.template operator()<true>(l), l += 2;
          } else {
            take.template operator()<true>(l++);
          }
          for (; l + 2 <= to; l += 2) take_two.template operator()<false>(l);
        }
        for (; l < to; ++l) take.template operator()<false>(l);
        unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
          unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
            V sums = s[i][r];
            if (depth % 2 == 1) sums = sums + V::zero();
            const __m256 h = _mm256_xor_ps(sums.raw, second_sign);
            element[i][r] = V{_mm256_hadd_ps(h, h)};
          });
        });
      };
      auto take_tile = [&](Index from, Index to, bool fused) VORN_INLINE_LAMBDA {
        if constexpr (Isa::fused)
          if (fused) return tile(from, to, std::true_type{});
        tile(from, to, std::false_type{});
      };
      Index from = 0;
      for (; from + u < depth; from += u) take_tile(from, from + u, tiles.whole);
      take_tile(from, depth, tiles.last);
      // Out as the copy out of a C tile leaves an element: re + im·-0, im + re·+0.
      const V by_zero{_mm256_blend_ps(minus_zero.raw, V::zero().raw, 0xAA)};
      unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
        unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
          const V e = element[i][r], out = e + exchanged(e) * by_zero;
          put_one_element(half<0>(out).raw, at(i, 2 * r));
          if (2 * r + 1 < count) put_one_element(half<1>(out).raw, at(i, 2 * r + 1));
        });
      });
    };
    // Passes of eight or nine registers of sums, which keep two multiply-adds a cycle busy at a latency of
    // four, and then of fewer for the last columns; a transposed B takes its columns side by side but for a
    // lone first column.
    auto columns = [&]<int Rows, int Regs>(Index first, Index count) {
      if (p.b.is_transposed() && first + count >= 2)
        return block.template operator()<Rows, Regs, true>(first, count);
      block.template operator()<Rows, Regs, false>(first, count);
    };
    auto passes = [&]<int Rows, int Most>(std::integer_sequence<int, Rows, Most>) {
      Index j = cols.first;
      for (; j + 2 * Most <= cols.end; j += 2 * Most) columns.template operator()<Rows, Most>(j, 2 * Most);
      auto rest = [&]<int Regs>(std::integral_constant<int, Regs>) {
        if (j < cols.end && cols.end - j > 2 * (Regs - 1)) {
          const Index count = min(Index{2 * Regs}, cols.end - j);
          columns.template operator()<Rows, Regs>(j, count), j += count;
        }
      };
      if constexpr (Most > 4) rest(std::integral_constant<int, 4>{});
      if constexpr (Most > 3) rest(std::integral_constant<int, 3>{});
      if constexpr (Most > 2) rest(std::integral_constant<int, 2>{});
      rest(std::integral_constant<int, 1>{});
    };
    if (rows == 1) return passes(std::integer_sequence<int, 1, 8>{});
    if (rows == 2) return passes(std::integer_sequence<int, 2, 4>{});
    passes(std::integer_sequence<int, 3, 3>{});
  }
};

}  // namespace

template <class Isa>
void along_depth_kernel(const Product<Complex32>& p, Index shares) {
  if constexpr (Isa::vector_bytes == 32) {
    // The tiles of rows and the strips of each share, as the tiles take them: a tile of the depth is fused
    // if no more than one of its rows, its columns and its steps falls short of the tile's order.
    // The tile sizes are powers of two, so that a short call divides nothing.
    static_assert(std::has_single_bit(unsigned{fused_tile_size}) &&
                  std::has_single_bit(unsigned{unfused_tile_size}));
    const Index u = tile_size(), m = p.m(), n = p.n(), k = p.k(), last_steps = ((k - 1) & (u - 1)) + 1;
    alignas(32) Complex32 scaled[3 * along_depth_steps];
    if (m < 4) AlongDepth<Isa>::scale_rows(p, m, scaled);
    for (Index tile = 0; tile < m; tile += u) {
      const Index rows = min(u, m - tile);
      for (Index share = 0; share < min(shares, n); ++share) {
        auto [begin, end] = shares == 1 ? Range{0, n} : thread_partition(shares, share, {0, n});
        for (Index strip = begin; strip < end; strip += u) {
          const Index strip_end = min(end, strip + u);
          const int short_sides = (rows < u) + (strip_end - strip < u);
          const DepthTiles tiles{.whole = short_sides <= 1,
                                 .last = short_sides + (last_steps < u) <= 1,
                                 .scalar_last = k > u && last_steps <= 4};
          if (m < 4) {
            AlongDepth<Isa>::few_rows(p, tiles, scaled, m, {strip, strip_end});
          } else {
            AlongDepth<Isa>::run(p, tiles, tile, tile + round_down(rows, 4), tile + rows, {strip, strip_end});
          }
        }
      }
    }
  }
}
VORN_INSTANTIATE_FOR(along_depth_kernel, Target);

}  // namespace vorn::blas::cgemm
