// What a square single-complex product of one tile costs at least with the operations that the tiles fix for
// each element of C, beside each library's call. Below the tile's order every tile of such a product is short
// in all three directions, so no product is fused: A times alpha as the A tile holds it, C times beta as the
// copy into a C tile forms it, at a depth of more than four the vector path's eight sums for the rows in
// groups of four and the scalar path's four for the others, the +0 of the step that completes an odd depth
// and the product by one of the copy out. `fixed` does just that for NN, the rows of a column in the lanes of
// a register (eight, or four for the last rows), C and A read where they lie and B broadcast from where it
// lies, and checks that it gives the library's bits. `free` adds the same product with fused multiply-adds in
// a free order, four elements of C a register. For orders of a tile and more it times the calls alone. First
// it times the step that bounds `fixed` and the kernel that reads C where it lies: eight rows by one column,
// with two loads of A and two broadcasts of B for four products and four additions; the same fused, with A
// held in registers, and with B's parts stored already repeated in the lanes; with two steps a register, one
// load of B for each pair (the layout of the four-row blocks); and the products alone, without loads. Then
// two layouts of the same fused products that need fewer loads, each by four rows and three columns over a
// tile of 32 steps with C where it lies: a pair of steps of a row and its exchanged copy in one register (a
// tile's layout), and the odd step in the high halves with B's two steps repeated in their halves; each
// without and with what a tile of the depth adds around its products (C's entry into the first sums, and the
// fixed additions of each element's eight sums into its two parts). Each line gives the time of eight
// complex multiply-adds.
//
// An order given as MxN is the product by a square of order M beside N columns, as `CHEMM` from the left
// comes to it: beside each library's `CGEMM` it times each library's `CHEMM('L','L')` of that order and
// columns, and the first library's product of the rows on the vector path alone and of the rows past them,
// on the scalar path, alone, at the product's depth: where the rows pass whole registers of eight, what the
// last one to three costs beside the block of four before them. Alone, a single row of a depth of eight or
// more goes along the depth, not across the columns as in the whole product, so there the last figure is
// only near its share.
//
// An order given as MxNxK is the product of M rows by N columns at a depth of K, of which `fixed` makes every
// tile of the depth as the kernel in place does where each tile is short in two directions (M below a tile,
// and N or K too): each begun from the element that the one before leaves, and a last one of at most four
// steps on the scalar path. Beside each library's call and the first library's rows on the vector path and
// past them alone, it times the products and additions alone of the rows on the vector path, four rows a
// step in the halves of a register, three columns at a time, with no tile of the depth begun again and
// nothing folded: the least that those rows' loop takes for the operations that the tiles fix. Pinned,
// OpenBLAS held to AVX2, beta 0: at 4x6x67 that loop takes 110 ns, our call 176 and OpenBLAS's 192–200; at
// 5x6x67 the rows on the vector path 177 and the row past them 108–115, the call 288 against OpenBLAS's
// 270–279; at 6x6x67 the two rows past the four 182–195. `fixed`, a column or two at a time, is
// not the loop's floor but its model of the bits.
//
//     cmake --build build --target script_cgemm_square_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/cgemm_square_floor build/libvorn.so [OTHER.so]... [N |
//     MxN | MxNxK]...
//
// The first library named is the one whose bits `fixed` is held to. Without orders it takes 2, 3, 4, 6, 8,
// 12, 16, 24, 32 and 48. It prints nanoseconds a call, beta 0 and 1.
#include <immintrin.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using C = std::complex<float>;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const C*, const C*,
                  const Int*, const C*, const Int*, const C*, C*, const Int*, std::size_t, std::size_t);
using Hemm = void(const char*, const char*, const Int*, const Int*, const C*, const C*, const Int*, const C*,
                  const Int*, const C*, C*, const Int*, std::size_t, std::size_t);

constexpr Int tile = 32;

/// The real and imaginary parts of eight elements: rows 0, 1, 4, 5, 2, 3, 6, 7 in the lanes.
struct Parts {
  __m256 re, im;
};

inline Parts load8(const C* at) {
  __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(at)),
         y = _mm256_loadu_ps(reinterpret_cast<const float*>(at) + 8);
  return {_mm256_shuffle_ps(x, y, 0x88), _mm256_shuffle_ps(x, y, 0xDD)};
}
inline void store8(Parts p, C* at) {
  _mm256_storeu_ps(reinterpret_cast<float*>(at), _mm256_unpacklo_ps(p.re, p.im));
  _mm256_storeu_ps(reinterpret_cast<float*>(at) + 8, _mm256_unpackhi_ps(p.re, p.im));
}

/// Rows `r` (1 to 4) of a column, of two columns `ld` apart in the halves: the rows past r read as zeros.
inline __m128 low_rows(const C* at, int r) {
  const float* f = reinterpret_cast<const float*>(at);
  return r >= 2 ? _mm_loadu_ps(f) : _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(f)));
}
inline __m128 high_rows(const C* at, int r) {
  const float* f = reinterpret_cast<const float*>(at) + 4;
  return r == 4   ? _mm_loadu_ps(f)
         : r == 3 ? _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(f)))
                  : _mm_setzero_ps();
}
inline Parts load4x2(const C* at, Int ld, int r) {
  __m256 x = _mm256_set_m128(low_rows(at + ld, r), low_rows(at, r)),
         y = _mm256_set_m128(high_rows(at + ld, r), high_rows(at, r));
  return {_mm256_shuffle_ps(x, y, 0x88), _mm256_shuffle_ps(x, y, 0xDD)};
}
inline void store_rows(__m128 x, __m128 y, C* at, int r) {
  float* f = reinterpret_cast<float*>(at);
  if (r >= 2) {
    _mm_storeu_ps(f, x);
  } else {
    _mm_store_sd(reinterpret_cast<double*>(f), _mm_castps_pd(x));
  }
  if (r == 4) _mm_storeu_ps(f + 4, y);
  if (r == 3) _mm_store_sd(reinterpret_cast<double*>(f + 4), _mm_castps_pd(y));
}
inline void store4x2(Parts p, C* at, Int ld, int r) {
  __m256 x = _mm256_unpacklo_ps(p.re, p.im), y = _mm256_unpackhi_ps(p.re, p.im);
  store_rows(_mm256_castps256_ps128(x), _mm256_castps256_ps128(y), at, r);
  store_rows(_mm256_extractf128_ps(x, 1), _mm256_extractf128_ps(y, 1), at + ld, r);
}

struct Scalars {
  __m256 re, minus_im, plus_im;
  explicit Scalars(C s)
      : re(_mm256_set1_ps(s.real())),
        minus_im(_mm256_set1_ps(s.imag() * -1.0F)),
        plus_im(_mm256_set1_ps(s.imag() * 1.0F)) {}
  /// s·x as a copy into a tile forms it.
  Parts times(Parts x) const {
    return {_mm256_add_ps(_mm256_mul_ps(x.re, re), _mm256_mul_ps(x.im, minus_im)),
            _mm256_add_ps(_mm256_mul_ps(x.im, re), _mm256_mul_ps(x.re, plus_im))};
  }
};

/// C = alpha·A·B + beta·C for NN, m rows below the tile's order by n columns at depth k, with the tiles'
/// operations, as the kernel in place makes them where each tile is short in two directions: the depth in
/// tiles of its order, each begun from the element that the one before leaves, its first products rounded
/// and then added, and a last tile of at most four steps after others on the scalar path; the leading
/// dimensions m, k and m.
[[gnu::noinline]] void fixed(Int m, Int n, Int k, C alpha, const C* a, const C* b, C beta, C* c) {
  const Int grouped = k > 4 ? m / 4 * 4 : 0;
  const Scalars by_alpha(alpha), by_beta(beta);
  const bool beta_zero = beta == C(0), beta_unit = beta.real() == 1.0F;
  const __m256 zero = _mm256_setzero_ps(), minus_zero = _mm256_set1_ps(0.0F * -1.0F);
  // alpha·A by blocks of rows and steps, as the lanes take them: 8 rows, or 4 rows of two columns' halves.
  alignas(32) static float packed[6 * 4 * tile * 16];
  struct Block {
    Int first;
    int rows;  // 8, or 1 to 4 in the halves
    bool vector_path;
    const float* a;
  };
  Block blocks[tile];
  int count = 0;
  float* to = packed;
  auto add_blocks = [&](Int first, Int end, bool vector_path) {
    for (Int i = first; i < end;) {
      int rows = end - i >= 8 ? 8 : int(std::min<Int>(4, end - i));
      blocks[count++] = {i, rows, vector_path, to};
      for (Int l = 0; l < k; ++l, to += 16) {
        Parts x = rows == 8 ? load8(a + i + l * m) : load4x2(a + i + l * m, 0, rows);
        Parts y = by_alpha.times(x);
        _mm256_store_ps(to, y.re), _mm256_store_ps(to + 8, y.im);
      }
      i += rows;
    }
  };
  add_blocks(0, grouped, true);
  add_blocks(grouped, m, false);

  auto old = [&](const auto& load) -> Parts {
    if (beta_zero) return {zero, zero};
    Parts x = load();
    if (beta_unit)
      return {_mm256_add_ps(x.re, _mm256_mul_ps(x.im, by_beta.minus_im)),
              _mm256_add_ps(x.im, _mm256_mul_ps(x.re, by_beta.plus_im))};
    return by_beta.times(x);
  };
  auto finish = [&](Parts x) -> Parts {
    if (k % 2 == 1) x.re = _mm256_add_ps(x.re, zero), x.im = _mm256_add_ps(x.im, zero);
    return {_mm256_add_ps(x.re, _mm256_mul_ps(x.im, minus_zero)),
            _mm256_add_ps(x.im, _mm256_mul_ps(x.re, zero))};
  };
  auto mul = [](__m256 x, __m256 y) { return _mm256_mul_ps(x, y); };
  auto add = [](__m256 x, __m256 y) { return _mm256_add_ps(x, y); };

  // One block of rows by one column, or (`Pair`) by two in the halves; on the vector path if `Grouped`.
  auto column = [&]<bool Grouped, bool Pair>(const Block& blk, Int j) {
    C* at = c + blk.first + j * m;
    const bool halves = blk.rows < 8;
    Parts o = old([&] { return halves ? load4x2(at, Pair ? m : 0, blk.rows) : load8(at); });
    const float* bj = reinterpret_cast<const float*>(b + j * k);
    auto b_part = [&](Int l, int part) {
      if (!halves) return _mm256_broadcast_ss(bj + 2 * l + part);
      return _mm256_set_m128(_mm_broadcast_ss(bj + 2 * l + part + (Pair ? 2 * k : 0)),
                             _mm_broadcast_ss(bj + 2 * l + part));
    };
    __m256 s[8];
    auto take = [&](Int l, int to) {
      __m256 br = b_part(l, 0), bi = b_part(l, 1);
      __m256 xr = _mm256_load_ps(blk.a + 16 * l), xi = _mm256_load_ps(blk.a + 16 * l + 8);
      s[to] = add(mul(xr, br), s[to]), s[to + 1] = add(mul(xi, bi), s[to + 1]);
      s[to + 2] = add(mul(xr, bi), s[to + 2]), s[to + 3] = add(mul(xi, br), s[to + 3]);
    };
    for (Int first = 0; first < k; first += tile) {
      const Int end = std::min(k, first + tile);
      const bool parted = Grouped && !(first > 0 && end - first <= 4);
      {
        const float* x = blk.a + 16 * first;
        __m256 br = b_part(first, 0), bi = b_part(first, 1), xr = _mm256_load_ps(x),
               xi = _mm256_load_ps(x + 8);
        s[0] = add(mul(xr, br), o.re), s[1] = mul(xi, bi), s[2] = add(mul(xr, bi), o.im), s[3] = mul(xi, br);
      }
      if (parted) {
        const float* x = blk.a + 16 * (first + 1);
        __m256 br = b_part(first + 1, 0), bi = b_part(first + 1, 1), xr = _mm256_load_ps(x),
               xi = _mm256_load_ps(x + 8);
        s[4] = mul(xr, br), s[5] = mul(xi, bi), s[6] = mul(xr, bi), s[7] = mul(xi, br);
        Int l = first + 2;
        for (; l + 1 < end; l += 2) take(l, 0), take(l + 1, 4);
        if (l < end) take(l, 0);
        o = {_mm256_sub_ps(add(s[0], s[4]), add(s[1], s[5])), add(add(s[2], s[3]), add(s[6], s[7]))};
      } else {
        for (Int l = first + 1; l < end; ++l) take(l, 0);
        o = {_mm256_sub_ps(s[0], s[1]), add(s[2], s[3])};
      }
    }
    const Parts out = finish(o);
    if (halves) {
      store4x2(out, at, Pair ? m : 0, blk.rows);
    } else {
      store8(out, at);
    }
  };

  for (int q = 0; q < count; ++q) {
    const Block& blk = blocks[q];
    auto columns = [&]<bool Grouped>() {
      if (blk.rows == 8) {
        for (Int j = 0; j < n; ++j) column.template operator()<Grouped, false>(blk, j);
        return;
      }
      Int j = 0;
      for (; j + 2 <= n; j += 2) column.template operator()<Grouped, true>(blk, j);
      if (j < n) column.template operator()<Grouped, false>(blk, j);
    };
    blk.vector_path ? columns.template operator()<true>() : columns.template operator()<false>();
  }
}

/// The products and additions alone of four rows on the vector path by `Cols` columns at depth k, as the
/// kernel in place takes them: each step's real parts of the rows in the low half of a register and their
/// imaginary parts in the high one (8 reals a step at `a`), times each part of B's step broadcast from where
/// B lies, even and odd steps in sums of their own; no tile of the depth begun again and nothing folded, so
/// the least that those rows' loop can take for the operations that the tiles fix.
template <int Cols>
[[gnu::always_inline]] inline void four_rows_alone(Int k, const float* a, const C* b, float* out) {
  [&]<std::size_t... W>(std::index_sequence<W...>) {
    __m256 even_re[] = {_mm256_set1_ps(float(W) * -0.0F)...}, even_im[] = {even_re[W]...},
           odd_re[] = {even_re[W]...}, odd_im[] = {even_re[W]...};
    auto take = [&](Int l, __m256(&re_sums)[Cols], __m256(&im_sums)[Cols]) {
      __m256 x = _mm256_load_ps(a + 8 * l);
      ((re_sums[W] = _mm256_add_ps(
            _mm256_mul_ps(x, _mm256_broadcast_ss(reinterpret_cast<const float*>(b + W * k + l))), re_sums[W]),
        im_sums[W] = _mm256_add_ps(
            _mm256_mul_ps(x, _mm256_broadcast_ss(reinterpret_cast<const float*>(b + W * k + l) + 1)),
            im_sums[W])),
       ...);
    };
    Int l = 0;
    for (; l + 1 < k; l += 2) take(l, even_re, even_im), take(l + 1, odd_re, odd_im);
    if (l < k) take(l, even_re, even_im);
    (_mm256_storeu_ps(out + 8 * W, _mm256_add_ps(_mm256_add_ps(even_re[W], even_im[W]),
                                                 _mm256_add_ps(odd_re[W], odd_im[W]))),
     ...);
  }
  (std::make_index_sequence<Cols>{});
}

/// `four_rows_alone` for the rows of m, a multiple of four, by n columns: threes of columns, then one at a
/// time.
[[gnu::noinline]] void rows_alone(Int m, Int n, Int k, const float* a, const C* b, float* out) {
  for (Int i = 0; i < m; i += 4, a += 8 * k) {
    Int j = 0;
    for (; j + 3 <= n; j += 3) four_rows_alone<3>(k, a, b + j * k, out);
    for (; j < n; ++j) four_rows_alone<1>(k, a, b + j * k, out);
  }
}

/// C = alpha·A·B + beta·C for NN in a free order with fused multiply-adds, four elements of C a register; m a
/// multiple of four.
[[gnu::noinline]] void free_order(Int m, C alpha, const C* a, const C* b, C beta, C* c) {
  const __m256 ar = _mm256_set1_ps(alpha.real()), ai = _mm256_set1_ps(alpha.imag());
  const __m256 br = _mm256_set1_ps(beta.real()), bi = _mm256_set1_ps(beta.imag());
  for (Int j = 0; j < m; ++j)
    for (Int i = 0; i < m; i += 4) {
      float* at = reinterpret_cast<float*>(c + i + j * m);
      __m256 re = _mm256_setzero_ps(), im = _mm256_setzero_ps();
      for (Int l = 0; l < m; ++l) {
        __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(a + i + l * m));
        __m256 y = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(b + l + j * m)));
        re = _mm256_fmadd_ps(_mm256_moveldup_ps(x), y, re);
        im = _mm256_fmadd_ps(_mm256_movehdup_ps(x), _mm256_permute_ps(y, 0xB1), im);
      }
      __m256 sum = _mm256_addsub_ps(re, im), old = _mm256_loadu_ps(at);
      __m256 scaled =
          _mm256_addsub_ps(_mm256_mul_ps(old, br), _mm256_mul_ps(_mm256_permute_ps(old, 0xB1), bi));
      __m256 times =
          _mm256_addsub_ps(_mm256_mul_ps(sum, ar), _mm256_mul_ps(_mm256_permute_ps(sum, 0xB1), ai));
      _mm256_storeu_ps(at, _mm256_add_ps(scaled, times));
    }
}

double nanoseconds(const auto& run) { return 1e9 * best_of_batches(run, 0.02); }

/// The eight sums of eight elements, begun from -0.
inline void start_sums(__m256 (&s)[8]) {
#pragma GCC unroll 8
  for (__m256& v : s) v = _mm256_set1_ps(-0.0F);
}

/// The real parts of the eight elements, then their imaginary parts, as the vector path adds its sums.
inline void put_totals(const __m256 (&s)[8], float* out) {
  _mm256_storeu_ps(out, _mm256_sub_ps(_mm256_add_ps(s[0], s[4]), _mm256_add_ps(s[1], s[5])));
  _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_add_ps(s[2], s[3]), _mm256_add_ps(s[6], s[7])));
}

/// The vector path's steps alone, as the rows in lanes take them: eight rows of A by 32 columns of B over a
/// depth of 32, each step two loads of A, two broadcasts of B and four products into eight sums, A and B in
/// the first-level cache. `Fused` takes a fused multiply-add for each product and its addition, which no
/// short tile may; `Held` keeps each part of A in a register for its two products.
template <bool Fused, bool Held>
[[gnu::noinline]] void steps(const float* a, const float* b, float* out) {
  constexpr int depth = 32, cols = 32;
  for (int j = 0; j < cols; ++j) {
    const float* bj = b + 2 * depth * j;
    __m256 s[8];
    start_sums(s);
    auto take = [&](int l, int to) {
      __m256 re = _mm256_broadcast_ss(bj + 2 * l), im = _mm256_broadcast_ss(bj + 2 * l + 1);
      __m256 xr = _mm256_load_ps(a + 16 * l), xi = _mm256_load_ps(a + 16 * l + 8);
      if constexpr (Held) asm("" : "+x"(xr), "+x"(xi));
      if constexpr (Fused) {
        s[to] = _mm256_fmadd_ps(xr, re, s[to]), s[to + 1] = _mm256_fmadd_ps(xi, im, s[to + 1]);
        s[to + 2] = _mm256_fmadd_ps(xr, im, s[to + 2]), s[to + 3] = _mm256_fmadd_ps(xi, re, s[to + 3]);
      } else {
        s[to] = _mm256_add_ps(_mm256_mul_ps(xr, re), s[to]);
        s[to + 1] = _mm256_add_ps(_mm256_mul_ps(xi, im), s[to + 1]);
        s[to + 2] = _mm256_add_ps(_mm256_mul_ps(xr, im), s[to + 2]);
        s[to + 3] = _mm256_add_ps(_mm256_mul_ps(xi, re), s[to + 3]);
      }
    };
    for (int l = 0; l < depth; l += 2) take(l, 0), take(l + 1, 4);
    put_totals(s, out + 16 * j);
  }
}

/// The same steps with each part of B's steps stored repeated in eight lanes, as a block of B could hold them
/// for all the rows of a tile, so that plain loads replace the broadcasts.
[[gnu::noinline]] void repeated_steps(const float* a, const float* b, float* out) {
  constexpr int depth = 32, cols = 32;
  for (int j = 0; j < cols; ++j) {
    const float* bj = b + 16 * (j % 4) * depth;
    __m256 s[8];
    start_sums(s);
    auto take = [&](int l, int to) {
      __m256 re = _mm256_load_ps(bj + 16 * l), im = _mm256_load_ps(bj + 16 * l + 8);
      __m256 xr = _mm256_load_ps(a + 16 * l), xi = _mm256_load_ps(a + 16 * l + 8);
      s[to] = _mm256_fmadd_ps(xr, re, s[to]), s[to + 1] = _mm256_fmadd_ps(xi, im, s[to + 1]);
      s[to + 2] = _mm256_fmadd_ps(xr, im, s[to + 2]), s[to + 3] = _mm256_fmadd_ps(xi, re, s[to + 3]);
    };
    for (int l = 0; l < depth; l += 2) take(l, 0), take(l + 1, 4);
    put_totals(s, out + 16 * j);
  }
}

/// The same steps with the rows in two blocks of four and two steps a register, the even step in the low
/// halves and the odd one in the high: for each pair of steps four loads of A and one of B, turned by three
/// shuffles, for eight products, the same eight sums of each element.
[[gnu::noinline]] void paired_steps(const float* a, const float* b, float* out) {
  constexpr int depth = 32, cols = 32;
  for (int j = 0; j < cols; ++j) {
    const float* bj = b + 2 * depth * j;
    __m256 s[8];
    start_sums(s);
    for (int l = 0; l < depth; l += 2) {
      __m256d pair = _mm256_castps_pd(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(bj + 2 * l)));
      __m256 steps = _mm256_castpd_ps(_mm256_permute_pd(pair, 0b1100));
      __m256 re = _mm256_moveldup_ps(steps), im = _mm256_movehdup_ps(steps);
      for (int q = 0; q < 2; ++q) {
        __m256 xr = _mm256_load_ps(a + 16 * l + 16 * q), xi = _mm256_load_ps(a + 16 * l + 16 * q + 8);
        asm("" : "+x"(xr), "+x"(xi));
        s[4 * q] = _mm256_add_ps(_mm256_mul_ps(xr, re), s[4 * q]);
        s[4 * q + 1] = _mm256_add_ps(_mm256_mul_ps(xi, im), s[4 * q + 1]);
        s[4 * q + 2] = _mm256_add_ps(_mm256_mul_ps(xr, im), s[4 * q + 2]);
        s[4 * q + 3] = _mm256_add_ps(_mm256_mul_ps(xi, re), s[4 * q + 3]);
      }
    }
    put_totals(s, out + 16 * j);
  }
}

/// The same products with the eight sums of an element in one register, as a tile's rows take them: a pair
/// of steps of a row of A, and the same with their parts exchanged (eight reals), times the same two steps of
/// a column of B in both halves, give re·re and im·im of both steps in the low half and im·re and re·im in
/// the high one. Four rows by three columns over a depth of 32: for each pair of steps four loads of A and
/// three broadcasts of B for twelve fused multiply-adds, against two loads and two broadcasts for four on the
/// rows in lanes. `Folded` also does what each tile of the depth adds around those products: C enters lanes 0
/// and 5 of the first products, and the eight sums of each element are added into its two parts in the order
/// that the tiles fix, C being read and written where it lies.
template <bool Folded>
[[gnu::noinline]] void pair_steps(const float* a, const float* b, float* c) {
  constexpr int depth = 32, rows = 32, cols = 30;
  const __m256 minus_zero = _mm256_set1_ps(-0.0F);
  for (int i = 0; i < rows; i += 4) {
    const float* ai = a + 4 * depth * i;
    for (int j = 0; j < cols; j += 3) {
      __m256 s[3][4];
      float* cij = c + 2 * (i + rows * j);
#pragma GCC unroll 3
      for (int w = 0; w < 3; ++w) {
        __m256 y = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b + 2 * depth * (j + w)));
        __m256 old = _mm256_setzero_ps();
        if constexpr (Folded) {
          __m128 lo = _mm_loadu_ps(cij + 2 * rows * w), hi = _mm_loadu_ps(cij + 2 * rows * w + 4);
          old = _mm256_set_m128(_mm_shuffle_ps(lo, hi, 0xDD), _mm_shuffle_ps(lo, hi, 0x88));
        }
        auto entry = [&](auto r) {
          return _mm256_blend_ps(minus_zero, _mm256_permute_ps(old, decltype(r)::value * 0x55), 0x21);
        };
        s[w][0] =
            _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(ai), y), entry(std::integral_constant<int, 0>{}));
        s[w][1] =
            _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(ai + 8), y), entry(std::integral_constant<int, 1>{}));
        s[w][2] =
            _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(ai + 16), y), entry(std::integral_constant<int, 2>{}));
        s[w][3] =
            _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(ai + 24), y), entry(std::integral_constant<int, 3>{}));
      }
      for (int l = 2; l < depth; l += 2) {
        __m256 y[3];
#pragma GCC unroll 3
        for (int w = 0; w < 3; ++w)
          y[w] = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b + 2 * depth * (j + w) + 2 * l));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
          __m256 x = _mm256_load_ps(ai + 16 * l + 8 * r);
#pragma GCC unroll 3
          for (int w = 0; w < 3; ++w) s[w][r] = _mm256_fmadd_ps(x, y[w], s[w][r]);
        }
      }
#pragma GCC unroll 3
      for (int w = 0; w < 3; ++w) {
        float* to = cij + 2 * rows * w;
        if constexpr (!Folded) {
          _mm256_storeu_ps(to,
                           _mm256_add_ps(_mm256_add_ps(s[w][0], s[w][1]), _mm256_add_ps(s[w][2], s[w][3])));
          continue;
        }
        // (s0 + s2) - (s1 + s3) of each low half, (s0 + s1) + (s2 + s3) of each high one.
        __m256 upper_even = _mm256_shuffle_ps(s[w][0], s[w][1], 0x44),
               upper_odd = _mm256_shuffle_ps(s[w][0], s[w][1], 0xEE);
        __m256 lower_even = _mm256_shuffle_ps(s[w][2], s[w][3], 0x44),
               lower_odd = _mm256_shuffle_ps(s[w][2], s[w][3], 0xEE);
        __m256 s0 = _mm256_shuffle_ps(upper_even, lower_even, 0x88),
               s1 = _mm256_shuffle_ps(upper_even, lower_even, 0xDD);
        __m256 s2 = _mm256_shuffle_ps(upper_odd, lower_odd, 0x88),
               s3 = _mm256_shuffle_ps(upper_odd, lower_odd, 0xDD);
        __m256 first = _mm256_add_ps(s0, _mm256_blend_ps(s2, s1, 0xF0));
        __m256 second = _mm256_add_ps(_mm256_blend_ps(s1, s2, 0xF0), s3);
        __m256 both = _mm256_blend_ps(_mm256_sub_ps(first, second), _mm256_add_ps(first, second), 0xF0);
        __m128 re = _mm256_castps256_ps128(both), im = _mm256_extractf128_ps(both, 1);
        _mm_storeu_ps(to, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(to + 4, _mm_unpackhi_ps(re, im));
      }
    }
  }
}

/// The same products with the even and the odd step in the halves of a register: four rows of one part of A
/// for a pair of steps, times one part of B's two steps, each repeated in its half (the layout that B takes
/// once for all rows). Four rows by three columns over a depth of 32: for each pair of steps two loads of A
/// and six of B for twelve fused multiply-adds into the four sums re·re, im·im, re·im and im·re of each
/// part of four elements. `Folded` also enters C into the low halves of the first re·re and re·im, and adds
/// each element's sums into its parts at the end, C being read and written where it lies.
template <bool Folded>
[[gnu::noinline]] void halves_steps(const float* a, const float* b, float* c) {
  constexpr int depth = 32, rows = 32, cols = 30;
  const __m128 minus_zero = _mm_set1_ps(-0.0F);
  for (int i = 0; i < rows; i += 4) {
    const float* ai = a + 4 * depth * i;
    for (int j = 0; j < cols; j += 3) {
      __m256 s[3][4];
      float* cij = c + 2 * (i + rows * j);
      auto b_of = [&](int w, int l, int part) {
        return _mm256_load_ps(b + 8 * depth * (j + w) + 8 * l + 8 * part);
      };
#pragma GCC unroll 3
      for (int w = 0; w < 3; ++w) {
        __m256 re = _mm256_castps128_ps256(minus_zero), im = re;
        if constexpr (Folded) {
          __m128 lo = _mm_loadu_ps(cij + 2 * rows * w), hi = _mm_loadu_ps(cij + 2 * rows * w + 4);
          re = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_shuffle_ps(lo, hi, 0x88)), minus_zero, 1);
          im = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_shuffle_ps(lo, hi, 0xDD)), minus_zero, 1);
        }
        __m256 xr = _mm256_load_ps(ai), xi = _mm256_load_ps(ai + 8), yr = b_of(w, 0, 0), yi = b_of(w, 0, 1);
        s[w][0] = _mm256_add_ps(_mm256_mul_ps(xr, yr), re), s[w][1] = _mm256_mul_ps(xi, yi);
        s[w][2] = _mm256_add_ps(_mm256_mul_ps(xr, yi), im), s[w][3] = _mm256_mul_ps(xi, yr);
      }
      for (int l = 2; l < depth; l += 2) {
        __m256 xr = _mm256_load_ps(ai + 8 * l), xi = _mm256_load_ps(ai + 8 * l + 8);
#pragma GCC unroll 3
        for (int w = 0; w < 3; ++w) {
          __m256 yr = b_of(w, l, 0), yi = b_of(w, l, 1);
          s[w][0] = _mm256_fmadd_ps(xr, yr, s[w][0]), s[w][1] = _mm256_fmadd_ps(xi, yi, s[w][1]);
          s[w][2] = _mm256_fmadd_ps(xr, yi, s[w][2]), s[w][3] = _mm256_fmadd_ps(xi, yr, s[w][3]);
        }
      }
#pragma GCC unroll 3
      for (int w = 0; w < 3; ++w) {
        float* to = cij + 2 * rows * w;
        if constexpr (!Folded) {
          _mm256_storeu_ps(to,
                           _mm256_add_ps(_mm256_add_ps(s[w][0], s[w][1]), _mm256_add_ps(s[w][2], s[w][3])));
          continue;
        }
        // (P even + P odd) - (Q even + Q odd), and (R even + S even) + (R odd + S odd).
        auto halves = [](__m256 x) {
          return _mm_add_ps(_mm256_castps256_ps128(x), _mm256_extractf128_ps(x, 1));
        };
        __m128 re = _mm_sub_ps(halves(s[w][0]), halves(s[w][1])),
               im = halves(_mm256_add_ps(s[w][2], s[w][3]));
        _mm_storeu_ps(to, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(to + 4, _mm_unpackhi_ps(re, im));
      }
    }
  }
}

/// Eight independent sums of products, with no loads: what the vector units give at most.
template <bool Fused>
[[gnu::noinline]] void no_loads(float* out) {
  [&]<std::size_t... Q>(std::index_sequence<Q...>) {
    __m256 s[] = {_mm256_set1_ps(float(Q))...}, x = _mm256_set1_ps(1.0F), y = _mm256_set1_ps(1e-9F);
    for (int i = 0; i < 512; ++i) {
      asm("" : "+x"(x), "+x"(y));
      ((s[Q] = Fused ? _mm256_fmadd_ps(x, y, s[Q]) : _mm256_add_ps(_mm256_mul_ps(x, y), s[Q])), ...);
    }
    (_mm256_storeu_ps(out + 8 * Q, s[Q]), ...);
  }
  (std::make_index_sequence<8>{});
}

void time_steps() {
  alignas(32) static float a[32 * 16], b[32 * 64], out[32 * 16];
  for (int i = 0; i < 32 * 16; ++i) a[i] = 1e-3F * float(i % 97);
  for (int i = 0; i < 32 * 64; ++i) b[i] = 1e-4F * float(i % 89);
  const double count = 32 * 32;
  std::printf("one step of eight rows by one column, ns:\n");
  std::printf("  %-60s %8.3f\n", "products and additions, A as operands",
              nanoseconds([&] { steps<false, false>(a, b, out); }) / count);
  std::printf("  %-60s %8.3f\n", "products and additions, A held in registers",
              nanoseconds([&] { steps<false, true>(a, b, out); }) / count);
  std::printf("  %-60s %8.3f\n", "products and additions, two steps a register",
              nanoseconds([&] { paired_steps(a, b, out); }) / count);
  std::printf("  %-60s %8.3f\n", "fused, A as operands",
              nanoseconds([&] { steps<true, false>(a, b, out); }) / count);
  alignas(32) static float repeated_b[4 * 16 * 32];
  for (int i = 0; i < 4 * 16 * 32; ++i) repeated_b[i] = 1e-4F * float(i % 89);
  std::printf("  %-60s %8.3f\n", "fused, B's parts stored in eight lanes",
              nanoseconds([&] { repeated_steps(a, repeated_b, out); }) / count);
  // Four rows by three columns at a depth of 32, over a C of 32 rows and 30 columns: 3,840 such steps.
  alignas(32) static float pairs_a[4 * 32 * 32], pairs_b[2 * 32 * 30], pairs_c[2 * 32 * 30];
  for (int i = 0; i < 4 * 32 * 32; ++i) pairs_a[i] = 1e-3F * float(i % 97);
  for (int i = 0; i < 2 * 32 * 30; ++i) pairs_b[i] = 1e-4F * float(i % 89), pairs_c[i] = 0;
  std::printf("  %-60s %8.3f\n", "fused, a pair of steps a register, by four rows and three columns",
              nanoseconds([&] { pair_steps<false>(pairs_a, pairs_b, pairs_c); }) / 3840);
  std::printf("  %-60s %8.3f\n", "the same with C's entry and each element's fixed additions",
              nanoseconds([&] { pair_steps<true>(pairs_a, pairs_b, pairs_c); }) / 3840);
  alignas(32) static float halves_b[8 * 32 * 30];
  for (int i = 0; i < 8 * 32 * 30; ++i) halves_b[i] = 1e-4F * float(i % 89);
  std::printf("  %-60s %8.3f\n", "fused, the odd step in the high halves, by four rows and three columns",
              nanoseconds([&] { halves_steps<false>(pairs_a, halves_b, pairs_c); }) / 3840);
  std::printf("  %-60s %8.3f\n", "the same with C's entry and each element's fixed additions",
              nanoseconds([&] { halves_steps<true>(pairs_a, halves_b, pairs_c); }) / 3840);
  std::printf("  %-60s %8.3f\n", "four products and additions without loads",
              nanoseconds([&] { no_loads<false>(out); }) / 1024);
  std::printf("  %-60s %8.3f\n", "four fused multiply-adds without loads",
              nanoseconds([&] { no_loads<true>(out); }) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Gemm*> entries;
  std::vector<Hemm*> hemms;
  std::vector<const char*> names;
  // Each shape: the rows of A and C, the columns of B and C, and the depth.
  struct Shape {
    Int m, n, k;
  };
  std::vector<Shape> shapes;
  for (int i = 1; i < argc; ++i) {
    if (std::atol(argv[i]) > 0) {
      const char* by = std::strchr(argv[i], 'x');
      const char* deep = by ? std::strchr(by + 1, 'x') : nullptr;
      const Int m = std::atol(argv[i]);
      shapes.push_back({m, by ? std::atol(by + 1) : m, deep ? std::atol(deep + 1) : m});
      continue;
    }
    void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    entries.push_back(reinterpret_cast<Gemm*>(dlsym(library, "cgemm_")));
    hemms.push_back(reinterpret_cast<Hemm*>(dlsym(library, "chemm_")));
    names.push_back(argv[i]);
  }
  if (entries.empty())
    return std::fprintf(stderr, "usage: %s LIBRARY.so [OTHER.so]... [N | MxN | MxNxK]...\n", argv[0]), 2;
  if (shapes.empty())
    for (Int m : {2, 3, 4, 6, 8, 12, 16, 24, 32, 48}) shapes.push_back({m, m, m});
  time_steps();
  std::mt19937 engine(5);
  std::uniform_real_distribution<float> part(-1, 1);
  for (auto [m, n, k] : shapes) {
    std::vector<C> a(m * k), b(k * n), c0(m * n);
    for (auto* v : {&a, &b, &c0})
      for (C& x : *v) x = C(part(engine), part(engine));
    const C alpha(1, 0);
    std::printf("cgemm NN %ldx%ldx%ld, ns a call with beta 0 / 1:\n", long(m), long(n), long(k));
    // `rows` rows of the product from row `first`, at its depth, by the first library.
    auto product = [&](std::size_t l, Int first, Int rows, C beta, std::vector<C>& c) {
      entries[l]("N", "N", &rows, &n, &k, &alpha, a.data() + first, &m, b.data(), &k, &beta, c.data() + first,
                 &m, 1, 1);
    };
    auto both_betas = [&](const char* name, const auto& run) {
      double t[2];
      for (int bv = 0; bv < 2; ++bv) {
        std::vector<C> c = c0;
        t[bv] = nanoseconds([&] { run(C(float(bv), 0), c); });
      }
      std::printf("  %-60s %8.0f %8.0f\n", name, t[0], t[1]);
    };
    for (std::size_t l = 0; l < entries.size(); ++l)
      both_betas(names[l], [&](C beta, std::vector<C>& c) { product(l, 0, m, beta, c); });
    // Beyond these every tile is not short in two directions, and some are fused.
    if (m >= tile || (n >= tile && k >= tile) || k > 4 * tile) continue;
    // Beside more columns, as from the left by a Hermitian A of the same order, each library's call; and
    // beside other columns or at another depth the first library's product of the rows on the vector path
    // alone and of those on the scalar path.
    const Int grouped = k > 4 ? m / 4 * 4 : 0;
    if (n != m && k == m)
      for (std::size_t l = 0; l < entries.size(); ++l)
        both_betas((std::string("CHEMM('L','L') of ") + names[l]).c_str(), [&](C beta, std::vector<C>& c) {
          hemms[l]("L", "L", &m, &n, &alpha, a.data(), &m, b.data(), &m, &beta, c.data(), &m, 1, 1);
        });
    if ((n != m || k != m) && grouped > 0 && grouped < m) {
      both_betas("its rows on the vector path alone",
                 [&](C beta, std::vector<C>& c) { product(0, 0, grouped, beta, c); });
      both_betas("its rows on the scalar path alone",
                 [&](C beta, std::vector<C>& c) { product(0, grouped, m - grouped, beta, c); });
    }
    // The bits of `fixed` against the first library, for three betas and alpha of one and another.
    int differ = 0;
    for (C beta : {C(0, 0), C(1, 0), C(0.5F, -0.25F)})
      for (C scale : {C(1, 0), C(-0.75F, 0.5F)}) {
        std::vector<C> ours = c0, theirs = c0;
        fixed(m, n, k, scale, a.data(), b.data(), beta, ours.data());
        entries[0]("N", "N", &m, &n, &k, &scale, a.data(), &m, b.data(), &k, &beta, theirs.data(), &m, 1, 1);
        differ += std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(C)) != 0;
      }
    double t[2], f[2];
    for (int bv = 0; bv < 2; ++bv) {
      const C beta(float(bv), 0);
      std::vector<C> c = c0;
      t[bv] = nanoseconds([&] { fixed(m, n, k, alpha, a.data(), b.data(), beta, c.data()); });
      f[bv] = m % 4 == 0 && n == m && k == m
                  ? nanoseconds([&] { free_order(m, alpha, a.data(), b.data(), beta, c.data()); })
                  : 0;
    }
    if (grouped > 0 && (n != m || k != m)) {
      static float alone_a[8 * 4 * tile * tile], out[8 * 3];
      for (Int i = 0; i < 8 * grouped / 4 * k; ++i) alone_a[i] = 1e-3F * float(i % 97);
      std::printf("  %-60s %8.0f\n", "the products of the rows on the vector path alone",
                  nanoseconds([&] { rows_alone(grouped, n, k, alone_a, b.data(), out); }));
    }
    std::printf("  %-60s %8.0f %8.0f%s\n", "fixed: the tiles' operations", t[0], t[1],
                differ ? "  (bits differ from the first library's)" : "  (the first library's bits)");
    if (m % 4 == 0 && n == m && k == m)
      std::printf("  %-60s %8.0f %8.0f\n", "free: fused, in a free order", f[0], f[1]);
  }
}
