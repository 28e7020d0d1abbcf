// Single-complex products in place of one to three columns: the rows of C lie in the lanes, four to a
// register with each element's parts side by side, A is read where it lies, down its columns or, transposed,
// two steps of four of its columns at a time, turned in registers before the sums, and multiplied by alpha in
// registers, and each step of the columns of op(B) is broadcast.
//
// Each element of C sees the operations that the tiles give it, in their order (kernels.h): A times alpha as
// the A tile holds it (a conjugate by a change of sign), B as the B block holds it (a conjugate by
// subtraction from zero), C times beta as the copy into a C tile forms it, the sums of the vector or the
// scalar path, fused where the tile that holds the element would be, the completing step of an odd depth, and
// the copy back through a product by one.
#include "blas/gemm/cgemm/kernels.h"
#include "blas/gemm/cgemm/pairs.h"

namespace vorn::blas::cgemm {
namespace {

template <class Isa>
struct FewColumns {
  using V = Vec<float, Isa>;
  /// The rows of C in a register, and the most columns.
  static constexpr int rows = V::lanes / 2, most_columns = 3;

  using Factor = PairFactor<V>;

  /// `Count` elements at `at`, the lanes past them zeros; and back, the lanes past them left unwritten. The
  /// loads and stores of one element ask for no alignment, as an element of single complex has only that of a
  /// real.
  template <int Count>
  VORN_INLINE static V load(const Complex32* at) {
    if constexpr (Count == rows) {
      return V::load(as_reals(at));
    } else {
      auto one = [](const Complex32* x) VORN_INLINE_LAMBDA {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(x)));
      };
      const __m128 low = Count >= 2 ? _mm_loadu_ps(as_reals(at)) : one(at),
                   high = Count == 3 ? one(at + 2) : _mm_setzero_ps();
      return V{_mm256_set_m128(high, low)};
    }
  }
  template <int Count>
  VORN_INLINE static void store(V x, Complex32* at) {
    if constexpr (Count == rows) {
      x.store(as_reals(at));
    } else {
      auto one = [](__m128 y, Complex32* to) VORN_INLINE_LAMBDA {
        _mm_storel_epi64(reinterpret_cast<__m128i_u*>(to), _mm_castps_si128(y));
      };
      const __m128 low = _mm256_castps256_ps128(x.raw);
      if constexpr (Count >= 2) {
        _mm_storeu_ps(as_reals(at), low);
      } else {
        one(low, at);
      }
      if constexpr (Count == 3) one(_mm256_extractf128_ps(x.raw, 1), at + 2);
    }
  }

  /// `Count` elements `ld` apart from `at`, as `load` gives them side by side.
  template <int Count>
  VORN_INLINE static V gathered(const Complex32* at, Index ld) {
    auto one = [](const Complex32* x) VORN_INLINE_LAMBDA {
      return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(x)));
    };
    auto and_next = [](__m128 x, const Complex32* y)
                        VORN_INLINE_LAMBDA { return _mm_loadh_pi(x, reinterpret_cast<const __m64*>(y)); };
    __m128 low = one(at), high = Count >= 3 ? one(at + 2 * ld) : _mm_setzero_ps();
    if constexpr (Count >= 2) low = and_next(low, at + ld);
    if constexpr (Count == 4) high = and_next(high, at + 3 * ld);
    return V{_mm256_set_m128(high, low)};
  }

  /// What every block of rows shares: A and C from their first row, the first step of each column of op(B)
  /// and the reals from one step to the next, and the tiles of the depth.
  struct Operands {
    const Complex32* a;
    Index lda;
    /// -0 in the imaginary lanes where A is conjugated, else +0.
    V a_signs;
    const float* b[most_columns];
    Index b_step;
    Complex32* c;
    Index ldc, depth, u;
    Factor alpha, beta;
    bool beta_zero;
    /// Whether the last tile of the depth, of at most four steps after others, takes every row on the
    /// scalar path.
    bool scalar_last;
  };

  /// `depth` steps of `Count` rows of a transposed or conjugated A, `lda` apart from `a`, times alpha, as
  /// `gathered` leaves them: two steps of the rows at a time, which part in registers.
  template <int Count, bool UnitAlpha>
  VORN_INLINE static void turn(const Operands& o, const Complex32* a, Index depth, V* to) {
    const Index lda = o.lda;
    auto two = [&](int i, Index k) VORN_INLINE_LAMBDA {
      return i < Count ? _mm_loadu_ps(as_reals(a + i * lda + k)) : _mm_setzero_ps();
    };
    auto times = [&](V x) VORN_INLINE_LAMBDA {
      return o.alpha.template times<UnitAlpha>(V{_mm256_xor_ps(x.raw, o.a_signs.raw)});
    };
    Index k = 0;
    for (; k + 2 <= depth; k += 2) {
      const __m256d x = _mm256_castps_pd(_mm256_set_m128(two(2, k), two(0, k))),
                    y = _mm256_castps_pd(_mm256_set_m128(two(3, k), two(1, k)));
      to[k] = times(V{_mm256_castpd_ps(_mm256_unpacklo_pd(x, y))});
      to[k + 1] = times(V{_mm256_castpd_ps(_mm256_unpackhi_pd(x, y))});
    }
    if (k < depth) to[k] = times(gathered<Count>(a + k, lda));
  }

  /// `Regs` registers of rows from `row`, the last of them holding `Last` rows, by `Cols` columns, on the
  /// vector path if `Grouped`: there an element's eight sums lie in the pairs of lanes of four registers,
  /// re·re and im·re of the even steps, re·im and im·im of the even steps, and the same of the odd steps, and
  /// meet in the tiles' order as each tile of the depth ends; on the scalar path the same over all steps in
  /// two. The tiles of the depth before the last are fused if `whole` is, the last if `last` is. A last
  /// register of one to three rows takes the scalar path in a short tile of rows, which nothing fuses, beside
  /// the others, so that the chains of its sums wait beside their work.
  template <int Regs, int Last, int Cols, bool Grouped, bool UnitAlpha, bool Turned>
  [[gnu::noinline]] static void block(const Operands& o, Index row, bool whole, bool last) {
    const Index lda = o.lda, depth = o.depth;
    const Complex32* const a = o.a + (Turned ? row * lda : row);
    Complex32* const c = o.c + row;
    const V minus_zero = V::splat(0.0F * -1.0F);
    // Whether register r is the short one.
    auto short_one = [](auto r) { return r == Regs - 1 && Last < rows; };
    V element[Regs][Cols];
    unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
      unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
        constexpr int count = r == Regs - 1 ? Last : rows;
        element[r][j] = o.beta_zero ? V::zero() : o.beta(load<count>(c + j * o.ldc + rows * r));
      });
    });
    // A transposed is turned before the sums of each tile of the depth, each register's rows two steps at a
    // time: `turned` holds the steps from `turned_from` on.
    V turned[Turned ? Regs : 1][Turned ? largest_tile_size : 1];
    Index turned_from = 0;
    auto turn_steps = [&](Index first, Index end) VORN_INLINE_LAMBDA {
      if constexpr (Turned) {
        turned_from = first;
        unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
          turn<r == Regs - 1 ? Last : rows, UnitAlpha>(o, a + rows * r * lda + first, end - first, turned[r]);
        });
      }
    };
    // Step k of the rows of register r, times alpha; and of column j of op(B).
    auto a_of = [&](auto r, Index k) VORN_INLINE_LAMBDA {
      constexpr int count = r == Regs - 1 ? Last : rows;
      if constexpr (Turned) {
        return turned[r][k - turned_from];
      } else {
        return o.alpha.template times<UnitAlpha>(load<count>(a + k * lda + rows * r));
      }
    };
    auto b_re = [&](int j, Index k) VORN_INLINE_LAMBDA { return V::splat(o.b[j][k * o.b_step]); };
    auto b_im = [&](int j, Index k) VORN_INLINE_LAMBDA { return V::splat(o.b[j][k * o.b_step + 1]); };
    using Sums = V[Regs][Cols][2];
    // Whether the even steps, the odd ones and those of a short register take loops of their own: two or
    // three columns beside two registers of rows or more hold more sums than there are registers for.
    constexpr bool apart = Cols >= 2 && Regs >= 2;
    // The first products of a tile are rounded, and the element joins re·re and re·im: x + -0 is x.
    auto begin = [&](Index k, Sums& s) VORN_INLINE_LAMBDA {
      unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
        const V x = a_of(r, k);
        unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
          const V e = element[r][j];
          s[r][j][0] = x * b_re(j, k) + alternate(e, minus_zero);
          s[r][j][1] = x * b_im(j, k) + alternate(swap_pairs(e), minus_zero);
        });
      });
    };
    // Step k into the sums `s` of the registers that `Picked` names (whole ones, the short one, or all), or
    // for the short register on the vector path into `scalar`.
    enum Picked { whole_ones, the_short_one, all_of_them };
    auto take = [&]<Picked Of = all_of_them>(Index k, Sums & s, Sums & scalar, auto fused)
        VORN_INLINE_LAMBDA {
      unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
        constexpr bool alone = short_one(r);
        if constexpr (Of != all_of_them && alone != (Of == the_short_one)) return;
        const V x = a_of(r, k);
        V(&t)[Cols][2] = alone ? scalar[r] : s[r];
        unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
          t[j][0] = step < fused && !alone > (x, b_re(j, k), t[j][0]);
          t[j][1] = step < fused && !alone > (x, b_im(j, k), t[j][1]);
        });
      });
    };
    // (re·re - im·im, im·re + re·im) of one set of sums.
    auto scalar_total = [](const V(&s)[2]) VORN_INLINE_LAMBDA { return sub_add(s[0], swap_pairs(s[1])); };
    auto tile = [&](Index first, Index end, auto fused, auto grouped) VORN_INLINE_LAMBDA {
      turn_steps(first, end);
      Sums even;
      begin(first, even);
      if constexpr (grouped) {
        Sums odd;
        auto begin_odd = [&] VORN_INLINE_LAMBDA {
          unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
            if constexpr (short_one(r)) return;
            const V x = a_of(r, first + 1);
            unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
              odd[r][j][0] = x * b_re(j, first + 1), odd[r][j][1] = x * b_im(j, first + 1);
            });
          });
        };
        if constexpr (apart) {
          // The even steps of the whole registers, then their odd ones, which meet only as the tile ends, and
          // then every step of the short one. The odd sums begin after the even steps, which leaves the even
          // sums alone in registers while they take them.
          for (Index k = first + 2; k < end; k += 2)
            take.template operator()<whole_ones>(k, even, even, fused);
          begin_odd();
          for (Index k = first + 3; k < end; k += 2)
            take.template operator()<whole_ones>(k, odd, even, fused);
          if constexpr (Last < rows)
            for (Index k = first + 1; k < end; ++k)
              take.template operator()<the_short_one>(k, even, even, fused);
        } else {
          begin_odd();
          if constexpr (Last < rows) take.template operator()<the_short_one>(first + 1, even, even, fused);
          Index k = first + 2;
          for (; k + 1 < end; k += 2) take(k, even, even, fused), take(k + 1, odd, even, fused);
          if (k < end) take(k, even, even, fused);
        }
        // (re·re of the even steps + of the odd) - (im·im + im·im), (re·im + im·re) + (re·im + im·re): the
        // four inner sums two to a register, the even sums' re·re and im·re beside the odd re·re and the
        // even re·im, and the odd im·im and re·im beside the even im·im and the odd im·re, so that one
        // subtraction and addition meets them in the element's lanes.
        unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
          unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
            const V(&e)[2] = even[r][j];
            const V(&d)[2] = odd[r][j];
            if constexpr (short_one(r)) {
              element[r][j] = scalar_total(e);
            } else {
              element[r][j] = sub_add(e[0] + alternate(d[0], duplicate_even(e[1])),
                                      swap_pairs(d[1]) + alternate(duplicate_odd(e[1]), d[0]));
            }
          });
        });
      } else {
        for (Index k = first + 1; k < end; ++k) take(k, even, even, fused);
        unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
          unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA { element[r][j] = scalar_total(even[r][j]); });
        });
      }
    };
    auto fused_if = [&](bool fused, const auto& body) VORN_INLINE_LAMBDA {
      if constexpr (Isa::fused) {
        if (fused) return body(std::true_type{});
      }
      body(std::false_type{});
    };
    constexpr std::bool_constant<Grouped> grouped;
    Index first = 0;
    for (; first + o.u < depth; first += o.u)
      fused_if(whole, [&](auto fused) VORN_INLINE_LAMBDA { tile(first, first + o.u, fused, grouped); });
    fused_if(last, [&](auto fused) VORN_INLINE_LAMBDA {
      if (Grouped && o.scalar_last) {
        tile(first, depth, fused, std::false_type{});
      } else {
        tile(first, depth, fused, grouped);
      }
    });
    // The completing step of an odd depth adds +0 to each sum it meets, and so to the element's parts; the
    // copy out of the C tile multiplies by one, whose products by the real part give each part as it is, and
    // adds the other part times ±0. After the +0 a part is not -0, so that a finite other part leaves it as
    // it is and an infinite or NaN one makes it NaN, as the other part less itself, +0 or NaN, does too.
    const Factor one(Complex32(1), true);
    auto copy_out = [&](auto completed) VORN_INLINE_LAMBDA {
      unrolled<Regs>([&](auto r) VORN_INLINE_LAMBDA {
        unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
          const V e = element[r][j], other = swap_pairs(e);
          constexpr int count = r == Regs - 1 ? Last : rows;
          store<count>(completed ? e + (other - other) : one(e), c + j * o.ldc + rows * r);
        });
      });
    };
    if (depth % 2 == 1) return copy_out(std::true_type{});
    copy_out(std::false_type{});
  }

  /// All rows, by `Cols` columns: whole registers two or four at a time, on the vector path deeper than four
  /// steps, and the last one to three rows on the scalar path, beside the whole registers before them in the
  /// same tile of rows where there are some. A tile of the depth is fused where its tile of rows is whole,
  /// and if it is the last, where its steps are whole too: its columns are short, and a fused tile has at
  /// most one short side.
  template <int Cols, bool UnitAlpha, bool Turned>
  static void run(const Operands& o, Index m) {
    const Index u = o.u, last_steps = o.depth - round_down(o.depth - 1, u);
    // The rows of whole tiles; no block of rows crosses from one tile into the next.
    const Index whole_rows = round_down(m, u);
    auto fusing = [&](Index row) {
      const bool whole = row < whole_rows;
      return std::pair{whole, whole && last_steps == u};
    };
    auto full = [&]<int Regs, int Last = rows>(Index row) {
      const auto [whole, last] = fusing(row);
      if (o.depth > 4) return block<Regs, Last, Cols, true, UnitAlpha, Turned>(o, row, whole, last);
      block<Regs, Last, Cols, false, UnitAlpha, Turned>(o, row, whole, last);
    };
    const Index short_rows = m % rows, tile_of_last = round_down(m - 1, u);
    // The whole registers of rows that go beside the short one.
    const Index beside = short_rows == 0 ? 0 : min(Index{2}, (m - short_rows - tile_of_last) / rows);
    Index row = 0;
    const Index end = m - short_rows - beside * rows;
    // Four registers of rows of a short depth share a block's fixed work: beside one column their sums fit,
    // and beside two, whose sixteen sums do not, only two steps repay the spills (three and four ran at
    // 0.91–1.1 of two registers at a time); beside three, none.
    if (Cols < 3 && o.depth <= (Cols == 1 ? 4 : 2))
      for (; row + 4 * rows <= end; row += 4 * rows) full.template operator()<4>(row);
    // Beside three columns one register of rows at a time holds its twelve sums in registers, where two
    // take their even and odd steps in loops of their own whose sums wait in memory (0.94–0.96 of its speed);
    // but two share the turns of a transposed A, which repays to 12 steps (one ran at 0.95–0.99 there).
    if (Cols < 3 || (Turned && o.depth <= 12))
      for (; row + 2 * rows <= end; row += 2 * rows) full.template operator()<2>(row);
    for (; row + rows <= end; row += rows) full.template operator()<1>(row);
    auto with_short = [&]<int Count>() {
      switch (beside) {
        case 0: return block<1, Count, Cols, false, UnitAlpha, Turned>(o, row, false, false);
        case 1: return full.template operator()<2, Count>(row);
        default: return full.template operator()<3, Count>(row);
      }
    };
    switch (short_rows) {
      case 1: return with_short.template operator()<1>();
      case 2: return with_short.template operator()<2>();
      case 3: return with_short.template operator()<3>();
      default: return;
    }
  }

  /// Three columns out of line, so that the ways of one and two stay in line in `multiply`.
  template <bool UnitAlpha, bool Turned>
  [[gnu::noinline]] static void run_three(const Operands& o, Index m) {
    run<3, UnitAlpha, Turned>(o, m);
  }

  static void multiply(const Product<Complex32>& p, Index u) {
    const Index n = p.n(), k = p.k();
    const bool transposed = p.b.is_transposed();
    const float sign = p.a.op == Op::adjoint ? -0.0F : 0.0F;
    auto column = [&](Index j) { return as_reals(transposed ? &p.b.stored(j, 0) : &p.b.stored(0, j)); };
    Operands o{.a = &p.a.stored(0, 0),
               .lda = p.a.stored.ld(),
               .a_signs = V::generate([&](int l) { return l % 2 == 1 ? sign : 0.0F; }),
               .b = {column(0), column(min(Index{1}, n - 1)), column(n - 1)},
               .b_step = 2 * (transposed ? p.b.stored.ld() : 1),
               .c = &p.c(0, 0),
               .ldc = p.c.ld(),
               .depth = k,
               .u = u,
               .alpha = Factor(p.alpha, true),
               .beta = Factor(p.beta, true),
               .beta_zero = p.beta == Complex32(0),
               .scalar_last = k > u && k - round_down(k - 1, u) <= 4};
    // A conjugate as the B block holds it, by subtraction from zero: x·1 + -0 is x, and -im + 0 is 0 - im.
    // The columns of a step lie side by side in a row of B, and so they stay, two to 16 bytes, three to 32.
    alignas(16) float conjugate[2 * 4 * in_place_steps];
    if (p.b.op == Op::adjoint) {
      const __m128 flip = _mm_setr_ps(1.0F, -1.0F, 1.0F, -1.0F),
                   zeros = _mm_setr_ps(-0.0F, 0.0F, -0.0F, 0.0F);
      auto one = [](const float* y) {
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(y)));
      };
      auto conjugated = [&](__m128 x) { return _mm_add_ps(_mm_mul_ps(x, flip), zeros); };
      if (n == 3) {
        for (Index l = 0; l < k; ++l) {
          const float* y = o.b[0] + l * o.b_step;
          _mm_store_ps(conjugate + 8 * l, conjugated(_mm_loadu_ps(y)));
          _mm_store_ps(conjugate + 8 * l + 4, conjugated(one(y + 4)));
        }
      } else {
        for (Index l = 0; l < k; ++l) {
          const float* y = o.b[0] + l * o.b_step;
          _mm_store_ps(conjugate + 4 * l, conjugated(n == 2 ? _mm_loadu_ps(y) : one(y)));
        }
      }
      for (Index j = 0; j < n; ++j) o.b[j] = conjugate + 2 * j;
      o.b_step = n == 3 ? 8 : 4;
    }
    // A real part of one leaves out the products of alpha by it, as beta's do.
    auto of_columns = [&]<bool UnitAlpha, bool Turned>() {
      switch (n) {
        case 1: return run<1, UnitAlpha, Turned>(o, p.m());
        case 2: return run<2, UnitAlpha, Turned>(o, p.m());
        default: return run_three<UnitAlpha, Turned>(o, p.m());
      }
    };
    auto with = [&]<bool Turned>() {
      if (o.alpha.unit) return of_columns.template operator()<true, Turned>();
      of_columns.template operator()<false, Turned>();
    };
    p.a.is_transposed() ? with.template operator()<true>() : with.template operator()<false>();
  }
};

}  // namespace

template <class Isa>
void few_columns_kernel(const Product<Complex32>& p, Index u) {
  if constexpr (Isa::vector_bytes == 32) FewColumns<Isa>::multiply(p, u);
}
VORN_INSTANTIATE_FOR(few_columns_kernel, Target);

}  // namespace vorn::blas::cgemm
