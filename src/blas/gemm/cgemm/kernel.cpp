// The product of an A tile and a B block.
//
// Two steps of a row of A, times the same steps of a column of B, give the four sums of an element's real
// part; times their exchanged copy, those of its imaginary part. A 256-bit register holds both sets, as its
// halves; at 128 bits each has a register.
#include "blas/gemm/cgemm/kernels.h"
#include "frame/elements.h"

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

template <Index U>
void add_product_of_order(const TileProduct& p) {
  const Corner<U> tiles{p.a, p.b, p.c};
  const Complex32* next_a = p.next_a;
  const Index m = p.size.m, n = p.size.n, depth = p.size.k;
  Index grouped = depth > deepest_scalar ? round_down(m, group_rows) : 0;

  for_each_width<widest>(0, n, [&](Index j, auto cols) VORN_INLINE_LAMBDA {
    for (Index i = 0; i < grouped; i += group_rows) {
      unrolled<cols>([&](int w) VORN_INLINE_LAMBDA { __builtin_prefetch(next_a + (j + w) * U + i); });
      depth == U ? vector_path<cols, true>(tiles.at(i, j), depth)
                 : vector_path<cols, false>(tiles.at(i, j), depth);
    }
  });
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
