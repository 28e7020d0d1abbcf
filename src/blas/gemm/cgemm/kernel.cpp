// The product of an A tile and a B block.
//
// Two steps of a row of A, times the same steps of a column of B, give the four sums of an element's real
// part; times their exchanged copy, those of its imaginary part. A 256-bit register holds both sets, as its
// halves; at 128 bits each has a register.
#include "blas/gemm/cgemm/kernels.h"
#include "frame/elements.h"
#include "frame/opaque.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorn::blas::cgemm {
namespace {

using V = Vec<float, Target>;
using Quad = Vec<float, Target, 4>;

constexpr int registers_per_element = 8 / V::lanes;
constexpr int group_rows = 4;
/// As many columns as leave the operands enough registers.
constexpr int widest = registers_per_element == 2 ? 1 : Target::fused ? 3 : 2;
constexpr Index deepest_scalar = 4;

/// The tiles, from some row and column on.
template <Index U>
struct Corner {
  const Complex32* a;
  const Complex32* b;
  Complex32* c;

  Corner at(Index i, Index j) const { return {a + i * U, b + 2 * j * U, c + i + j * U}; }

  // For an even k, steps k and k + 1.
  const float* a_pair(Index i, Index k) const { return as_reals(a + i * U + k); }
  const float* b_pair(Index k, Index j) const { return as_reals(b + 2 * (j * U + k)); }

  Complex32& element(Index i, Index j) const { return c[i + j * U]; }
};

/// For `shuffle`: the same choice in each set of four lanes. 0 to 3 name the first operand, 4 to 7 the
/// second.
template <int Lanes, int... Choice>
constexpr int in_each_quad(int lane) {
  int chosen = std::array{Choice...}[lane % 4];
  return lane / 4 * 4 + chosen % 4 + chosen / 4 * Lanes;
}

template <int... Choice, Simd W>
VORN_INLINE W pick(W x, W y) {
  return shuffle<in_each_quad<W::lanes, Choice...>>(x, y);
}

// The blends below are spelt out, since the compiler would take slower shuffles for them.

/// Register R of an element: `for_real` in the lanes of the real part, `for_imaginary` in the others.
template <int R, Simd W>
VORN_INLINE W by_part(W for_real, W for_imaginary) {
  if constexpr (W::lanes == 8) {
    return {_mm256_blend_ps(for_real.raw, for_imaginary.raw, 0xF0)};
  } else {
    return R == 0 ? for_real : for_imaginary;
  }
}

/// What adds `c` to the first sum of each part, in register R, and leaves the other sums as they are.
template <int R, Simd W>
VORN_INLINE W in_first_lanes(const Complex32& c) {
  W nothing = W::splat(-0.0F), parts = by_part<R>(W::splat(c.re), W::splat(c.im));
  if constexpr (W::lanes == 8) {
    return {_mm256_blend_ps(nothing.raw, parts.raw, 0x11)};
  } else {
    return pick<0, 5, 6, 7>(parts, nothing);
  }
}

/// Four reals in each set of four lanes.
template <Simd W>
VORN_INLINE W load_repeated(const float* from) {
  if constexpr (W::lanes == 8) {
    return {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(from))};
  } else {
    return W::load(from);
  }
}

/// The totals of register R of four elements: (s0 + s2) - (s1 + s3) for a real part, and (s0 + s1) + (s2 +
/// s3) for an imaginary one.
template <int R>
VORN_INLINE V fold(const V (&sums)[group_rows]) {
  V upper_even = pick<0, 1, 4, 5>(sums[0], sums[1]), upper_odd = pick<2, 3, 6, 7>(sums[0], sums[1]);
  V lower_even = pick<0, 1, 4, 5>(sums[2], sums[3]), lower_odd = pick<2, 3, 6, 7>(sums[2], sums[3]);
  V s0 = pick<0, 2, 4, 6>(upper_even, lower_even), s1 = pick<1, 3, 5, 7>(upper_even, lower_even);
  V s2 = pick<0, 2, 4, 6>(upper_odd, lower_odd), s3 = pick<1, 3, 5, 7>(upper_odd, lower_odd);
  V first = s0 + by_part<R>(s2, s1), second = by_part<R>(s1, s2) + s3;
  return by_part<R>(first - second, first + second);
}

/// Finishes four elements of a column.
template <Simd W>
VORN_INLINE void store_totals(const W (&sums)[registers_per_element][group_rows], Complex32* c) {
  Quad re, im;
  if constexpr (W::lanes == 8) {
    W both = fold<0>(sums[0]);
    re = half<0>(both), im = half<1>(both);
  } else {
    re = fold<0>(sums[0]), im = fold<1>(sums[1]);
  }
  store(pick<0, 4, 1, 5>(re, im), c);
  store(pick<2, 6, 3, 7>(re, im), c + 2);
}

/// Four rows by `Cols` columns. A `Whole` tile has a depth of U, and its steps are unrolled: a loop of so few
/// turns loses a good part of its time at the exit.
template <int Cols, bool Whole, Index U>
VORN_INLINE void vector_path(Corner<U> t, Index depth) {
  V sums[Cols][registers_per_element][group_rows];
  auto for_each_sum = [&](const auto& body) VORN_INLINE_LAMBDA {
    unrolled<group_rows>([&](auto i) VORN_INLINE_LAMBDA {
      unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
        unrolled<registers_per_element>([&](auto r) VORN_INLINE_LAMBDA { body(sums[j][r][i], i, j, r); });
      });
    });
  };
  auto a = [&](int i, Index k) VORN_INLINE_LAMBDA { return load_repeated<V>(t.a_pair(i, k)); };
  auto b = [&](Index k, int j, int r) VORN_INLINE_LAMBDA { return V::load(t.b_pair(k, j) + r * V::lanes); };

  for_each_sum([&](V& sum, int i, int j, auto r) VORN_INLINE_LAMBDA {
    sum = a(i, 0) * b(0, j, r) + in_first_lanes<r, V>(t.element(i, j));
  });
  auto take_pair = [&](Index k) VORN_INLINE_LAMBDA {
    for_each_sum([&](V& sum, int i, int j, int r)
                     VORN_INLINE_LAMBDA { sum = mul_add(a(i, k), b(k, j, r), sum); });
  };
  if constexpr (Whole) {
    unrolled<U / 2 - 1>([&](int pair) VORN_INLINE_LAMBDA { take_pair(2 * pair + 2); });
  } else {
    for (Index k = 2; k < depth; k += 2) take_pair(k);
  }
  unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA { store_totals(sums[j], &t.element(0, j)); });
}

/// The same address, of which the compiler knows nothing: what passes through it stays in memory, whatever
/// the compiler would make of it.
VORN_INLINE float* launder(float* at) {
  opaque(at);
  return at;
}

/// Asks for a line of the next call's A tile with the hint for the outer caches: the first-level cache holds
/// this call's tiles, and with the next one beside them they would not fit.
VORN_INLINE void toward_next_call(const Complex32* line) { __builtin_prefetch(line, 0, 2); }

/// Where a block leaves the sums of one column: a register for each row.
struct StagedColumn {
  alignas(32) float rows[group_rows][8];
};

// The products and sums of the last two columns of a tile in the fused kernel at 256 bits are written out as
// instructions: the compiler's own schedule of the same operations spills and runs that path 4% slower. So
// are the unfused steps of the streamed blocks, whose products it would take ahead of their additions.

VORN_INLINE V multiply_written_out(V x, V y) {
  V product;
  asm("vmulps %[y], %[x], %[product]" : [product] "=x"(product.raw) : [x] "x"(x.raw), [y] "xm"(y.raw));
  return product;
}

VORN_INLINE V add_written_out(V x, V y) {
  V total;
  asm("vaddps %[y], %[x], %[total]" : [total] "=x"(total.raw) : [x] "x"(x.raw), [y] "xm"(y.raw));
  return total;
}

/// sum + x·y, rounded once.
VORN_INLINE V mul_add_written_out(V x, V y, V sum) {
  asm("vfmadd231ps %[y], %[x], %[sum]" : [sum] "+x"(sum.raw) : [x] "x"(x.raw), [y] "xm"(y.raw));
  return sum;
}

/// Finishes `Rows` rows of a column (four, or two) from their sums, each staged as a register:
/// re = (s0 + s2) - (s1 + s3) of the real lanes, and im = (s0 + s1) + (s2 + s3) of the imaginary ones, as
/// `fold` does, with fewer moves. Two rows fold as the first half of four that repeat them. Each step reads
/// only what it needs, so that it fits in the registers that a pair step leaves free.
template <Simd W, int Rows = group_rows>
VORN_INLINE void fold_rows(const float (*rows)[8], Complex32* to) {
  using V = W;
  // The real parts of rows r and r + 2 side by side, taken as loads and blends rather than shuffles; then the
  // same of the imaginary parts.
  auto real_parts = [&](int r) VORN_INLINE_LAMBDA {
    V upper = {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(rows[(r + 2) % Rows]))};
    return V{_mm256_blend_ps(upper.raw, V::load(rows[r]).raw, 0x0F)};
  };
  auto imaginary_parts = [&](int r) VORN_INLINE_LAMBDA {
    V lower = {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(rows[r] + 4))};
    return V{_mm256_blend_ps(lower.raw, V::load(rows[(r + 2) % Rows]).raw, 0xF0)};
  };
  // For rows 0, 1, 2, 3 in turn: t1 = s0 + s2 and t2 = s1 + s3 of the real part, then u2 = s2 + s3 and
  // u1 = s0 + s1 of the imaginary one. The imaginary pair stands reversed, so that one blend lines up t1
  // with u1, and another with an exchange t2 with u2.
  V real_02 = real_parts(0), real_13 = real_parts(1);
  V real = pick<0, 1, 4, 5>(real_02, real_13) + pick<2, 3, 6, 7>(real_02, real_13);
  V imaginary_02 = imaginary_parts(0), imaginary_13 = imaginary_parts(1);
  V imaginary = pick<2, 0, 6, 4>(imaginary_02, imaginary_13) + pick<3, 1, 7, 5>(imaginary_02, imaginary_13);
  V firsts = {_mm256_blend_ps(real.raw, imaginary.raw, 0xAA)};
  V seconds = {_mm256_blend_ps(imaginary.raw, real.raw, 0xAA)};
  seconds = pick<1, 0, 3, 2>(seconds, seconds);
  // t1 - t2 in the real lanes and u1 + u2 in the imaginary ones: the elements as C holds them.
  V totals = {_mm256_addsub_ps(firsts.raw, seconds.raw)};
  if constexpr (Rows == group_rows) {
    totals.store(as_reals(to));
  } else {
    half<0>(totals).store(as_reals(to));
  }
}

template <Simd W>
VORN_INLINE void fold_column(const StagedColumn& from, Complex32* to) {
  fold_rows<W>(from.rows, to);
}

/// A depth of `Depth` (even: an odd one is completed), at 256 bits, over `rows` (a multiple of four) and the
/// columns `first`, ..., `end` - 1, in blocks of four rows by `Cols` columns. Each element sees the
/// operations of `vector_path`, in its order; only their schedule differs. A block leaves its sums in the
/// first-level cache; the next block folds them, a column at a time, between its own pair steps, and copies
/// the C of the block after it in the same way. So nothing waits at the boundary of two blocks: what stands
/// there would hold back the next products.
template <int Cols, Index U, Index Depth>
void stream_blocks(Corner<U> t, Index rows, Index first, Index end, const Complex32* next_a) {
  if (first == end) return;
  constexpr int pairs = Depth / 2, fold_every = (pairs - 1) / Cols, fold_at = std::min(2, fold_every - 1),
                enter_at = pairs / 2;
  StagedColumn staged[2][Cols] = {};
  // The first block folds zeros into scratch columns.
  Complex32 scratch[(Cols - 1) * U + group_rows];
  Corner<U> previous{nullptr, nullptr, scratch};
  auto stage = [&](int which) VORN_INLINE_LAMBDA {
    return reinterpret_cast<StagedColumn*>(launder(staged[which][0].rows[0]));
  };

  // What carries C into the first sums: -0 but in the first lane of each part, for this block and the next.
  // C is copied in as bits, which keeps the vector units free, and a block ahead, since a vector load that
  // meets the copy's stores still on their way would wait for them.
  alignas(32) float entries[2][Cols][group_rows][V::lanes];
  std::fill_n(&entries[0][0][0][0], sizeof entries / sizeof(float), -0.0F);
  auto enter = [&](Corner<U> from, int which) VORN_INLINE_LAMBDA {
    float* to = launder(&entries[which][0][0][0]);
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<group_rows>([&](auto r) VORN_INLINE_LAMBDA {
        std::uint64_t both;
        std::memcpy(&both, &from.element(r, w), sizeof both);
        auto re = std::uint32_t(both), im = std::uint32_t(both >> 32);
        float* lanes = to + (w * group_rows + r) * V::lanes;
        std::memcpy(lanes, &re, sizeof re);
        std::memcpy(lanes + V::lanes / 2, &im, sizeof im);
      });
    });
  };

  int newest = 0;
  enter(t.at(0, first), newest);
  for (Index j = first; j < end; j += Cols) {
    for (Index i = 0; i < rows; i += group_rows) {
      const Corner<U> here = t.at(i, j);
      const bool last_row = i + group_rows == rows, more = !last_row || j + Cols < end;
      const Corner<U> next = last_row ? t.at(0, j + Cols) : t.at(i + group_rows, j);
      const float* entered = launder(&entries[newest][0][0][0]);
      const StagedColumn* older = stage(newest ^ 1);
      unrolled<Cols>([&](int w) VORN_INLINE_LAMBDA { toward_next_call(next_a + (j + w) * U + i); });
      V sums[Cols][group_rows];
      auto take_pair = [&](Index k, auto is_first) VORN_INLINE_LAMBDA {
        V b[Cols];
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA { b[w] = V::load(here.b_pair(k, w)); });
        unrolled<group_rows>([&](auto r) VORN_INLINE_LAMBDA {
          V a = load_repeated<V>(here.a_pair(r, k));
          unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
            if constexpr (is_first) {
              sums[w][r] = a * b[w] + V::load(entered + (w * group_rows + r) * V::lanes);
            } else if constexpr (Target::fused) {
              sums[w][r] = mul_add(a, b[w], sums[w][r]);
            } else {
              sums[w][r] = add_written_out(multiply_written_out(a, b[w]), sums[w][r]);
            }
          });
        });
      };
      take_pair(0, std::true_type{});
      unrolled<pairs - 1>([&](auto p) VORN_INLINE_LAMBDA {
        take_pair(2 * p + 2, std::false_type{});
        constexpr int column = p / fold_every;
        if constexpr (p % fold_every == fold_at && column < Cols)
          fold_column<V>(older[column], &previous.element(0, column));
        if constexpr (p == enter_at)
          if (more) enter(next, newest ^ 1);
      });
      StagedColumn* to = stage(newest);
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        unrolled<group_rows>([&](auto r) VORN_INLINE_LAMBDA { sums[w][r].store(to[w].rows[r]); });
      });
      newest ^= 1;
      previous = here;
    }
  }
  const StagedColumn* last = stage(newest ^ 1);
  unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA { fold_column<V>(last[w], &previous.element(0, w)); });
}

/// One row by `Cols` columns. The lanes are the sums of re·re, im·im, re·im and im·re.
template <int Cols, Index U>
VORN_INLINE void scalar_path(Corner<U> t, Index depth) {
  Quad sums[Cols];
  auto add_pair = [&](Index k, auto is_first) VORN_INLINE_LAMBDA {
    Quad a = Quad::load(t.a_pair(0, k)), a_even = pick<0, 1, 0, 1>(a, a), a_odd = pick<2, 3, 2, 3>(a, a);
    unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
      Quad straight = Quad::load(t.b_pair(k, j)), exchanged = Quad::load(t.b_pair(k, j) + Quad::lanes);
      Quad b_even = pick<0, 1, 4, 5>(straight, exchanged), b_odd = pick<2, 3, 6, 7>(straight, exchanged);
      if constexpr (is_first) {
        sums[j] = a_even * b_even + Quad{{t.element(0, j).re, -0.0F, t.element(0, j).im, -0.0F}};
      } else {
        sums[j] = mul_add(a_even, b_even, sums[j]);
      }
      sums[j] = mul_add(a_odd, b_odd, sums[j]);
    });
  };
  add_pair(0, std::true_type{});
  for (Index k = 2; k < depth; k += 2) add_pair(k, std::false_type{});
  unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
    t.element(0, j) = {sums[j][0] - sums[j][1], sums[j][2] + sums[j][3]};
  });
}

/// Covers the columns first, ..., end - 1 with `body(j, width)`. A single column would wait on its own sums,
/// so none is left over where two narrower steps avoid it.
template <int Width>
VORN_INLINE void for_each_width(Index first, Index end, const auto& body) {
  for (; first + Width <= end && (Width < 3 || end - first != Width + 1); first += Width)
    body(first, std::integral_constant<int, Width>{});
  if constexpr (Width > 1) for_each_width<Width - 1>(first, end, body);
}

/// The scalar path for two rows at 256 bits, row `first` in the low half of each register and the next row in
/// the high one, over all the columns. A half holds an element's four sums as re·re, im·im, im·re, re·im, so
/// that a step of B, repeated, meets both rows as it is stored, and the rows' steps are laid out once for all
/// columns. Every lane sees the operations of `scalar_path`, in its order.
template <Simd W, Index U>
void row_pair_path(Corner<U> t, Index first, Index n, Index depth) {
  const Index second = first + 1;
  const Index steps = round_up(depth, 2);
  alignas(32) float a[U][W::lanes];
  for (Index k = 0; k < steps; k += 2) {
    W both = {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t.a_pair(first, k))),
                                   _mm_loadu_ps(t.a_pair(second, k)), 1)};
    pick<0, 1, 1, 0>(both, both).store(a[k]);
    pick<2, 3, 3, 2>(both, both).store(a[k + 1]);
  }
  for_each_width<8>(0, n, [&](Index j, auto width) VORN_INLINE_LAMBDA {
    constexpr int Cols = decltype(width)::value;
    // The straight half of the pair that holds step k of column j + w: its re and im, repeated.
    auto b = [&](int w, Index k) VORN_INLINE_LAMBDA {
      const float* at = t.b_pair(k - k % 2, j + w) + k % 2 * 2;
      return W{_mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(at)))};
    };
    W sums[Cols];
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      const Complex32 x = t.element(first, j + w), y = t.element(second, j + w);
      sums[w] = W::load(a[0]) * b(w, 0) + W{{x.re, -0.0F, -0.0F, x.im, y.re, -0.0F, -0.0F, y.im}};
    });
    for (Index k = 1; k < steps; ++k) {
      const W x = W::load(a[k]);
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA { sums[w] = mul_add(x, b(w, k), sums[w]); });
    }
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      // re·re - im·im and im·re + re·im, as the first two lanes of each half.
      W totals = {
          _mm256_addsub_ps(pick<0, 2, 0, 2>(sums[w], sums[w]).raw, pick<1, 3, 1, 3>(sums[w], sums[w]).raw)};
      _mm_storel_pi(reinterpret_cast<__m64*>(&t.element(second, j + w)),
                    _mm256_extractf128_ps(totals.raw, 1));
      _mm_storel_pi(reinterpret_cast<__m64*>(&t.element(first, j + w)), _mm256_castps256_ps128(totals.raw));
    });
  });
}

/// The scalar path, with the elements of `W::lanes` rows of a column side by side: each lane does what
/// `scalar_path` does for one element. A lane l holds row `row_of_lane(l)`, the order in which a column's
/// elements part into real and imaginary lanes without crossing the halves of a register.
template <Simd W>
struct RowLanes {
  static constexpr int lanes = W::lanes;
  static constexpr int row_of_lane(int l) {
    int from = in_each_quad<lanes, 0, 2, 4, 6>(l);
    return from < lanes ? from / 2 : lanes / 2 + (from - lanes) / 2;
  }

  /// The real and imaginary parts of a column's elements.
  struct Parts {
    W re, im;
  };
  VORN_INLINE static Parts parted(const float* from) {
    W x = W::load(from), y = W::load(from + lanes);
    return {pick<0, 2, 4, 6>(x, y), pick<1, 3, 5, 7>(x, y)};
  }
  VORN_INLINE static void joined(Parts p, float* to) {
    pick<0, 4, 1, 5>(p.re, p.im).store(to);
    pick<2, 6, 3, 7>(p.re, p.im).store(to + lanes);
  }
};

/// `W::lanes` rows of A from row `first`, by steps: the real parts of step k, then their imaginary parts, at
/// k·2·lanes. An odd depth takes its completing step from the tile too.
template <Simd W, Index Steps, Index U>
VORN_INLINE void gather_rows(Corner<U> t, Index first, float* to) {
  constexpr int lanes = W::lanes;
  unrolled<Steps>([&](auto k) VORN_INLINE_LAMBDA {
    unrolled<lanes>([&](auto l) VORN_INLINE_LAMBDA {
      Complex32 a = t.a[(first + RowLanes<W>::row_of_lane(l)) * U + k];
      to[(2 * k) * lanes + l] = a.re, to[(2 * k + 1) * lanes + l] = a.im;
    });
  });
}

/// `W::lanes` rows from `first` of the columns 0, ..., `cols` - 1, on the scalar path, over a depth of at
/// most `Steps` with its completing step: of four sums, P of re·re, Q of im·im, R of re·im and S of im·re, re
/// C joins P and im C joins R after the first products; then re C = P - Q and im C = R + S.
template <Simd W, Index Steps, Index U>
VORN_INLINE void lanes_path(Corner<U> t, Index first, Index cols) {
  using Lanes = RowLanes<W>;
  constexpr int lanes = W::lanes;
  alignas(32) float a[Steps * 2 * lanes];
  gather_rows<W, Steps>(t, first, a);
  auto a_re = [&](Index k) VORN_INLINE_LAMBDA { return W::load(a + 2 * k * lanes); };
  auto a_im = [&](Index k) VORN_INLINE_LAMBDA { return W::load(a + (2 * k + 1) * lanes); };
  // Two columns at once, whose sums wait on each other's latency less.
  auto columns = [&](Index j, auto width) VORN_INLINE_LAMBDA {
    constexpr int Cols = decltype(width)::value;
    // The straight half of each pair: re and im of step k at 4·(k / 2) + 2·(k % 2).
    auto b_part = [&](int w, Index k, int part) VORN_INLINE_LAMBDA {
      return W::splat(t.b_pair(0, j + w)[k / 2 * 8 + k % 2 * 2 + part]);
    };
    W p[Cols], q[Cols], r[Cols], s[Cols];
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      typename Lanes::Parts old = Lanes::parted(as_reals(&t.element(first, j + w)));
      W re = b_part(w, 0, 0), im = b_part(w, 0, 1);
      p[w] = a_re(0) * re + old.re, q[w] = a_im(0) * im;
      r[w] = a_re(0) * im + old.im, s[w] = a_im(0) * re;
    });
    unrolled<Steps - 1>([&](auto step) VORN_INLINE_LAMBDA {
      constexpr Index k = step + 1;
      W x = a_re(k), y = a_im(k);
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        W re = b_part(w, k, 0), im = b_part(w, k, 1);
        p[w] = mul_add(x, re, p[w]), q[w] = mul_add(y, im, q[w]);
        r[w] = mul_add(x, im, r[w]), s[w] = mul_add(y, re, s[w]);
      });
    });
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      Lanes::joined({p[w] - q[w], r[w] + s[w]}, as_reals(&t.element(first, j + w)));
    });
  };
  Index j = 0;
  for (; j + 2 <= cols; j += 2) columns(j, std::integral_constant<int, 2>{});
  if (j < cols) columns(j, std::integral_constant<int, 1>{});
}

/// The rows of a depth of at most `Steps` that fill the lanes of a register, or of four; returns how many.
template <Index Steps, Index U>
Index rows_in_lanes(Corner<U> t, Index m, Index n) {
  Index i = 0;
  if constexpr (V::lanes > Quad::lanes)
    for (; i + V::lanes <= m; i += V::lanes) lanes_path<V, Steps>(t, i, n);
  for (; i + Quad::lanes <= m; i += Quad::lanes) lanes_path<Quad, Steps>(t, i, n);
  return i;
}

/// The columns `first`, ..., `end` - 1, two at a time at a depth of `Depth`, over `rows` (a multiple of
/// four), in blocks of six rows where the rest stays a multiple of four: four rows by two columns give only
/// eight sums, which wait on the latency of their multiply-adds. Each element sees the operations of
/// `vector_path`, in its order. As in `stream_blocks`, a block leaves its sums in the first-level cache, and
/// the next block folds them between its own pair steps.
template <Index U, Index Depth>
void pairs_of_columns(Corner<U> t, Index rows, Index first, Index end, const Complex32* next_a) {
  constexpr int pairs = Depth / 2, fold_every = (pairs - 1) / 2, fold_at = std::min(2, fold_every - 1),
                tallest = 6;
  alignas(32) float staged[2][2][tallest][8];
  int newest = 0;
  Index previous_rows = 0;
  Corner<U> previous = t;
  auto fold_previous = [&](int column) VORN_INLINE_LAMBDA {
    if (previous_rows == 0) return;
    auto from = reinterpret_cast<const float(*)[8]>(launder(staged[newest ^ 1][column][0]));
    Complex32* to = &previous.element(0, column);
    fold_rows<V>(from, to);
    if (previous_rows == tallest) fold_rows<V, 2>(from + group_rows, to + group_rows);
  };

  auto block = [&](auto height, Index i, Index j) VORN_INLINE_LAMBDA {
    constexpr int Rows = decltype(height)::value;
    const Corner<U> here = t.at(i, j);
    unrolled<2>([&](int w) VORN_INLINE_LAMBDA { toward_next_call(next_a + (j + w) * U + i); });
    V sums[2][Rows];
    auto a = [&](int r, Index k) VORN_INLINE_LAMBDA { return load_repeated<V>(here.a_pair(r, k)); };
    auto b = [&](Index k, int w) VORN_INLINE_LAMBDA { return V::load(here.b_pair(k, w)); };
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
      unrolled<2>([&](auto w) VORN_INLINE_LAMBDA {
        sums[w][r] =
            add_written_out(multiply_written_out(a(r, 0), b(0, w)), in_first_lanes<0, V>(here.element(r, w)));
      });
    });
    unrolled<pairs - 1>([&](auto q) VORN_INLINE_LAMBDA {
      constexpr int pair = q + 1;
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
        unrolled<2>([&](auto w) VORN_INLINE_LAMBDA {
          sums[w][r] = mul_add_written_out(a(r, 2 * pair), b(2 * pair, w), sums[w][r]);
        });
      });
      if constexpr (q % fold_every == fold_at && q / fold_every < 2) fold_previous(q / fold_every);
    });
    auto to = reinterpret_cast<float(*)[tallest][8]>(launder(staged[newest][0][0]));
    unrolled<2>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA { sums[w][r].store(to[w][r]); });
    });
    newest ^= 1;
    previous = here;
    previous_rows = Rows;
  };

  for (Index j = first; j < end; j += 2) {
    Index i = 0;
    for (; i < rows / 12 * 12; i += tallest) block(std::integral_constant<int, tallest>{}, i, j);
    for (; i < rows; i += group_rows) block(std::integral_constant<int, group_rows>{}, i, j);
  }
  unrolled<2>([&](int w) VORN_INLINE_LAMBDA { fold_previous(w); });
}

/// The fewest pairs of steps that go through `stream_blocks` and `pairs_of_columns`: a short last tile of
/// the depth is as common as a whole one in a product of a few tiles, and from this many pairs on it runs
/// faster when each block's sums are folded between the next block's pairs; below, the vector path's blocks
/// are faster. Unfused, a step's products and additions take twice the instructions, and the fold between
/// them pays from more pairs on.
constexpr Index least_streamed_pairs = Target::fused ? 7 : 9;

/// Calls `body(std::integral_constant<Index, pairs>{})` if `pairs` lies in [Least, Most].
template <Index Least, Index Most>
VORN_INLINE void with_pairs(Index pairs, const auto& body) {
  if constexpr (Least <= Most) {
    if (pairs == Least) return body(std::integral_constant<Index, Least>{});
    with_pairs<Least + 1, Most>(pairs, body);
  }
}

/// Whether the vector path unrolls a whole depth. Unfused, the products of a step want registers of their own
/// beside the sums, and unrolled they spill: the loop ran whole tiles of order 64 2.7 times as fast at 256
/// bits and 2.35 times at 128, and the unfused tiles of order 32, those short in two directions beside fused
/// ones, 1.4 to 1.8 times.
constexpr bool unroll_whole = Target::fused;

template <Index U>
void add_product_of_order(const TileProduct& p) {
  const Corner<U> tiles{p.a, p.b, p.c};
  const Complex32* next_a = p.next_a;
  const Index m = p.size.m, n = p.size.n, depth = p.size.k;
  Index grouped = depth > deepest_scalar ? round_down(m, group_rows) : 0;

  Index streamed = 0;
  // Unfused, the tiles short in two directions beside fused ones stream too, by pairs of columns; those of
  // processors without fused multiply-adds are deeper, and keep the vector path's loop.
  if constexpr (V::lanes == 8 && (Target::fused || U == fused_tile_size)) {
    auto stream = [&]<Index Depth>(std::integral_constant<Index, Depth>) {
      if constexpr (!Target::fused) {
        streamed = round_down(n, 2);
        return stream_blocks<2, U, Depth>(tiles, grouped, 0, streamed, next_a);
      }
      // As `for_each_width` would cut them: a lone column waits on its own sums.
      Index by_threes = n % 3 == 1 && n > 3 ? n - 4 : round_down(n, 3);
      stream_blocks<3, U, Depth>(tiles, grouped, 0, by_threes, next_a);
      streamed = by_threes + round_down(n - by_threes, 2);
      pairs_of_columns<U, Depth>(tiles, grouped, by_threes, streamed, next_a);
    };
    if (grouped > 0)
      with_pairs<least_streamed_pairs, U / 2>(ceil_div(depth, 2), [&](auto pairs) VORN_INLINE_LAMBDA {
        stream(std::integral_constant<Index, 2 * pairs>{});
      });
  }
  for_each_width<widest>(streamed, n, [&](Index j, auto cols) VORN_INLINE_LAMBDA {
    for (Index i = 0; i < grouped; i += group_rows) {
      unrolled<cols>([&](int w) VORN_INLINE_LAMBDA { __builtin_prefetch(next_a + (j + w) * U + i); });
      depth == U ? vector_path<cols, unroll_whole>(tiles.at(i, j), depth)
                 : vector_path<cols, false>(tiles.at(i, j), depth);
    }
  });
  if (depth <= 2) grouped = rows_in_lanes<2>(tiles, m, n);
  if (depth > 2 && depth <= deepest_scalar) grouped = rows_in_lanes<deepest_scalar>(tiles, m, n);
  // Two rows in the halves of a register beside three columns or fewer would have too few sums in flight.
  if constexpr (V::lanes == 8)
    if (n > 3)
      for (; grouped + 2 <= m; grouped += 2) row_pair_path<V>(tiles, grouped, n, depth);
  for_each_width<4>(0, n, [&](Index j, auto cols) VORN_INLINE_LAMBDA {
    for (Index i = grouped; i < m; ++i) scalar_path<cols>(tiles.at(i, j), depth);
  });
}

}  // namespace

template <class Isa>
void kernel(const TileProduct& p) {
  if constexpr (!Isa::fused) {
    if (tile_size() == unfused_tile_size) return add_product_of_order<unfused_tile_size>(p);
  }
  add_product_of_order<fused_tile_size>(p);
}
VORN_INSTANTIATE_FOR(kernel, Target);

}  // namespace vorn::blas::cgemm
