#include "blas/gemm/zgemm/medium_kernel.h"

#include "frame/elements.h"
#include "frame/interleave.h"
#include "frame/prefetch.h"

namespace vorn::blas::zgemm {
namespace {

using V = Vec<double, Target>;

constexpr int vector_rows = per_register<Complex64, Target>;

/// The rows of the tallest tile whose sums and operands fit in the registers.
constexpr int tallest = vector_rows == 1 ? 2 : Target::fused ? 6 : 4;

VORN_INLINE V times_i(V x) { return swap_pairs(alternate(x, -x)); }

/// The new value of the elements of C whose sums are P and Q and whose old value is `old`, lane by lane:
/// beta·C + (P + i·Q), added as `beta_last` says.
VORN_INLINE V updated(V p, V q, V old, Complex64 beta, bool beta_last) {
  // x + i·y as x - Im y and x + Re y in turn, which is x plus the parts of i·y, negated exactly.
  auto plus_i_times = [](V x, V y) VORN_INLINE_LAMBDA { return sub_add(x, swap_pairs(y)); };
  V scaled;
  if constexpr (Target::fused) {
    scaled = mul_add(old, V::splat(beta.re), times_i(old * beta.im));
  } else {
    scaled = plus_i_times(old * beta.re, old * beta.im);
  }
  return beta_last ? plus_i_times(p, q) + scaled : plus_i_times(p + scaled, q);
}

/// `updated` of Q with the parts of each element swapped, (Im Q, Re Q), which some layouts of the sums form
/// in the one shuffle that takes them apart: each lane the same operations.
VORN_INLINE V updated_by_swapped_q(V p, V swapped_q, V old, Complex64 beta, bool beta_last) {
  V scaled;
  if constexpr (Target::fused) {
    scaled = mul_add(old, V::splat(beta.re), times_i(old * beta.im));
  } else {
    scaled = sub_add(old * beta.re, swap_pairs(old * beta.im));
  }
  return beta_last ? sub_add(p, swapped_q) + scaled : sub_add(p + scaled, swapped_q);
}

/// The elements between the steps of a slice's B and between its columns.
struct Stride {
  Index step, col;
};

/// That of a slice of `Cols` columns: packed, or where B lies.
template <int Cols>
Stride stride_of(const Slice& s) {
  return s.b_step != 0 ? Stride{s.b_step, s.b_col} : Stride{Cols, 1};
}

/// The sums of `Rows` by `Cols` elements of C, in registers.
template <int Rows, int Cols>
struct Tile {
  static constexpr int height = Rows / vector_rows;

  V p[Cols][height], q[Cols][height];

  template <class Body>
  VORN_INLINE static void for_each_place(Body&& body) {
    unrolled<Cols>(
        [&](auto j) VORN_INLINE_LAMBDA { unrolled<height>([&](auto v) VORN_INLINE_LAMBDA { body(j, v); }); });
  }

  /// Sums that start at -0 take their first product unchanged, even if it is -0 itself.
  VORN_INLINE explicit Tile(double start = -0.0) {
    for_each_place([&](auto j, auto v) VORN_INLINE_LAMBDA { p[j][v] = q[j][v] = V::splat(start); });
  }

  /// Adds the products of step `k` of A's packed panel, `depth` steps long, and of B's columns.
  VORN_INLINE void step(const Complex64* a, const Complex64* b, Index depth, Index k, Stride b_stride) {
    V x[height];
    unrolled<height>([&](auto v) VORN_INLINE_LAMBDA {
      constexpr int row = v * vector_rows;
      x[v] = load<V>(a + row / pair * pair * depth + pair * k + row % pair);
    });
    unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
      if constexpr (Target::fused) {
        // One broadcast at a time: the tallest tile's sums and rows of A leave a single register free.
        V re = V::splat(b[b_stride.step * k + b_stride.col * j].re);
        unrolled<height>([&](auto v) VORN_INLINE_LAMBDA { p[j][v] = mul_add(x[v], re, p[j][v]); });
        V im = V::splat(b[b_stride.step * k + b_stride.col * j].im);
        unrolled<height>([&](auto v) VORN_INLINE_LAMBDA { q[j][v] = mul_add(x[v], im, q[j][v]); });
      } else {
        V re = V::splat(b[b_stride.step * k + b_stride.col * j].re),
          im = V::splat(b[b_stride.step * k + b_stride.col * j].im);
        // All products of a column before their sums, each in a register of its own, which the
        // processor schedules better than one register reused.
        V by_re[height], by_im[height];
        unrolled<height>([&](auto v) VORN_INLINE_LAMBDA {
          by_re[v] = x[v] * re;
          by_im[v] = x[v] * im;
        });
        unrolled<height>([&](auto v) VORN_INLINE_LAMBDA {
          p[j][v] = by_re[v] + p[j][v];
          q[j][v] = by_im[v] + q[j][v];
        });
      }
    });
  }

  /// Where P of a place lies in the tile's record in the tile buffer; Q follows it.
  static constexpr int slot(int j, int v) { return 2 * vector_rows * (j * height + v); }

  /// Adds all P of a record if `with_p`, and its Q of the columns `q_cols`.
  VORN_INLINE void add(const Complex64* record, bool with_p = true, Range q_cols = {0, Cols}) {
    for_each_place([&](auto j, auto v) VORN_INLINE_LAMBDA {
      if (with_p) p[j][v] += load<V>(record + slot(j, v));
      if (q_cols.contains(j)) q[j][v] += load<V>(record + slot(j, v) + vector_rows);
    });
  }

  VORN_INLINE void save(Complex64* record) const {
    for_each_place([&](auto j, auto v) VORN_INLINE_LAMBDA {
      store(p[j][v], record + slot(j, v));
      store(q[j][v], record + slot(j, v) + vector_rows);
    });
  }

  /// Where `Cleared`, for a zero beta, C is taken as +0 throughout, as if cleared, and not read.
  template <bool Cleared>
  VORN_INLINE void update(Complex64 beta, bool beta_last, Matrix<Complex64> c) const {
    auto value = [&](auto j, auto v, V old)
                     VORN_INLINE_LAMBDA { return updated(p[j][v], q[j][v], old, beta, beta_last); };
    if constexpr (vector_rows == 2) {
      // An odd last row in the first lane of the tile's last register, read and written alone: a copy of it
      // in memory, loaded whole, would be read before the copy's stores reach the cache.
      if (c.rows() < Rows) {
        using One = Vec<double, Target, 2>;
        return unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
          unrolled<height>([&](auto v) VORN_INLINE_LAMBDA {
            Complex64* place = &c(v * vector_rows, j);
            if constexpr (v + 1 < height) {
              store(value(j, v, Cleared ? V::zero() : load<V>(place)), place);
            } else {
              const One old = Cleared ? One::zero() : load<One>(place);
              store(half<0>(value(j, v, V{__builtin_shufflevector(old.raw, One::zero().raw, 0, 1, 2, 3)})),
                    place);
            }
          });
        });
      }
    }
    for_each_place([&](auto j, auto v) VORN_INLINE_LAMBDA {
      Complex64* place = &c(v * vector_rows, j);
      store(value(j, v, Cleared ? V::zero() : load<V>(place)), place);
    });
  }
};

/// A `Rounding` as it applies to one call.
struct Order {
  bool beta_last = false;
  bool early_p = false;
  Index early_q_cols = 0;
};

Order order_for(const Rounding& rounding, const Slice& slice) {
  if (slice.mode != Mode::accumulate || slice.c.rows() % pair != 0) return {rounding.beta_last};
  Index phase = (slice.depth - 1) % Rounding::period;
  return {rounding.beta_last, phase >= rounding.early_p, phase >= rounding.early_q ? 1 : 0};
}

template <bool Cleared, int Rows, int Cols>
VORN_INLINE void deliver(Tile<Rows, Cols>& tile, bool beta_last, const Slice& s) {
  if (s.mode == Mode::accumulate || s.mode == Mode::finish) tile.add(s.sums);
  if (s.mode == Mode::start || s.mode == Mode::accumulate) return tile.save(s.sums);
  tile.template update<Cleared>(s.beta, beta_last, s.c);
}

/// Two rows by two pairs of columns in 256-bit vectors, without fusing. A vector holds one row's products
/// with the real or the imaginary part of A: each broadcast of A then serves two products, where a broadcast
/// of B would serve one. A row of `s` holds, for its columns j and j + 1, (Re P_j, Re Q_j, Re P_j+1, Re
/// Q_j+1) and the same of the imaginary parts: each lane is one sum of a `Tile`, in the same order.
struct RowTile {
  static constexpr bool usable = vector_rows == 2 && !Target::fused;

  V s[pair][pair][2];

  VORN_INLINE RowTile() {
    unrolled<pair>([&](auto i) VORN_INLINE_LAMBDA {
      unrolled<pair>([&](auto t) VORN_INLINE_LAMBDA { s[i][t][0] = s[i][t][1] = V::splat(-0.0); });
    });
  }

  /// The first `Rows` rows: an odd last row leaves its padding's sums at their start. A pair of columns
  /// lies side by side unless `b_col` apart, as a B read where it lies in columns has them.
  template <int Rows = pair, bool Apart = false>
  VORN_INLINE void step(const Complex64* a, const Complex64* const (&b)[pair], Index k, Index b_step,
                        Index b_col = 1) {
    using One = Vec<double, Target, 2>;
    V columns[pair];
    unrolled<pair>([&](auto t) VORN_INLINE_LAMBDA {
      const Complex64* at = b[t] + b_step * k;
      columns[t] = Apart
                       ? V{__builtin_shufflevector(load<One>(at).raw, load<One>(at + b_col).raw, 0, 1, 2, 3)}
                       : load<V>(at);
    });
    unrolled<Rows>([&](auto i) VORN_INLINE_LAMBDA {
      V re = V::splat(a[pair * k + i].re), im = V::splat(a[pair * k + i].im);
      unrolled<pair>([&](auto t) VORN_INLINE_LAMBDA {
        V with_re = re * columns[t], with_im = im * columns[t];
        s[i][t][0] = with_re + s[i][t][0];
        s[i][t][1] = with_im + s[i][t][1];
      });
    });
  }

  /// The same sums as two tiles, one for each pair of columns.
  VORN_INLINE void into(Tile<pair, pair> (&tiles)[pair]) const {
    unrolled<pair>([&](auto t) VORN_INLINE_LAMBDA {
      V p[pair], q[pair];
      unrolled<pair>([&](auto i) VORN_INLINE_LAMBDA {
        p[i] = interleave<0, 2>(s[i][t][0], s[i][t][1]);
        q[i] = interleave<1, 2>(s[i][t][0], s[i][t][1]);
      });
      unrolled<pair>([&](auto j) VORN_INLINE_LAMBDA {
        tiles[t].p[j][0] = interleave<j, 4, 2>(p[0], p[1]);
        tiles[t].q[j][0] = interleave<j, 4, 2>(q[0], q[1]);
      });
    });
  }
};

/// Two rows by two pairs of columns in 256-bit vectors, without fusing, the rows in the halves of each
/// register: a step takes one register of A, its real and its imaginary parts each spread over the two lanes
/// of their row, and each column of B loaded into both halves, which needs no shuffle of its own. A sum of
/// `u` holds, for column j, (Re P, Re Q) of the first row and the same of the second; `v` the imaginary
/// parts: each lane is one sum of a `Tile`, in the same order.
template <int Rows = pair>
struct HalfRows {
  static constexpr bool usable = Rows == vector_rows && !Target::fused;
  static constexpr int cols = 2 * pair;

  V u[cols], v[cols];

  VORN_INLINE HalfRows() {
    unrolled<cols>([&](auto j) VORN_INLINE_LAMBDA { u[j] = v[j] = V::splat(-0.0); });
  }

  VORN_INLINE void step(const Complex64* a, const Complex64* const (&b)[pair], Index k, Stride b_stride) {
    const V x = load<V>(a + pair * k);
    step(duplicate_even(x), duplicate_odd(x), b, k, b_stride);
  }

  /// The same with the real and the imaginary parts of A's step spread over the lanes of their rows.
  VORN_INLINE void step(V re, V im, const Complex64* const (&b)[pair], Index k, Stride b_stride) {
    unrolled<cols>([&](auto j) VORN_INLINE_LAMBDA {
      const V both = both_halves<V>(as_reals(b[j / pair] + b_stride.step * k + b_stride.col * (j % pair)));
      V with_re = re * both, with_im = im * both;
      u[j] = with_re + u[j];
      v[j] = with_im + v[j];
    });
  }

  /// The same sums as two tiles, one for each pair of columns.
  VORN_INLINE void into(Tile<pair, pair> (&tiles)[pair]) const {
    unrolled<cols>([&](auto j) VORN_INLINE_LAMBDA {
      tiles[j / pair].p[j % pair][0] = interleave<0, 2>(u[j], v[j]);
      tiles[j / pair].q[j % pair][0] = interleave<1, 2>(u[j], v[j]);
    });
  }
};

/// `Tiles` tiles of the same rows side by side, each with its own pair of columns, so that their sums form
/// independent chains.
template <int Rows, int Tiles, bool Cleared>
VORN_INLINE void paired_columns(Order order, const Slice* s) {
  Tile<Rows, pair> tile[Tiles];
  auto each = [&](auto body)
                  VORN_INLINE_LAMBDA { unrolled<Tiles>([&](auto t) VORN_INLINE_LAMBDA { body(t); }); };
  Index depth = s[0].depth, plain_steps = order.early_p ? depth - 1 : depth;
  const Stride b_stride = stride_of<pair>(s[0]);
  if constexpr (Rows == pair && Tiles == pair && RowTile::usable) {
    // An odd last row takes half the products of a tile's, where its columns lie apart as well.
    if (!order.early_p && b_stride.col != 1 && s[0].c.rows() == 1) {
      RowTile rows;
      const Complex64* const b[pair] = {s[0].b, s[1].b};
#pragma GCC unroll 4
      for (Index k = 0; k < depth; ++k) rows.step<1, true>(s[0].a, b, k, b_stride.step, b_stride.col);
      rows.into(tile);
      return each([&](auto t) VORN_INLINE_LAMBDA { deliver<Cleared>(tile[t], order.beta_last, s[t]); });
    }
    if (!order.early_p && b_stride.col == 1) {
      RowTile rows;
      const Complex64* const b[pair] = {s[0].b, s[1].b};
      if (s[0].c.rows() == 1) {
#pragma GCC unroll 4
        for (Index k = 0; k < depth; ++k) rows.step<1>(s[0].a, b, k, b_stride.step);
      } else {
#pragma GCC unroll 4
        for (Index k = 0; k < depth; ++k) rows.step(s[0].a, b, k, b_stride.step);
      }
      rows.into(tile);
      return each([&](auto t) VORN_INLINE_LAMBDA { deliver<Cleared>(tile[t], order.beta_last, s[t]); });
    }
  }
#pragma GCC unroll 4
  for (Index k = 0; k < plain_steps; ++k)
    each([&](auto t) VORN_INLINE_LAMBDA { tile[t].step(s[t].a, s[t].b, depth, k, b_stride); });
  if (!order.early_p)
    return each([&](auto t) VORN_INLINE_LAMBDA { deliver<Cleared>(tile[t], order.beta_last, s[t]); });

  each([&](auto t) VORN_INLINE_LAMBDA {
    tile[t].add(s[t].sums, true, {0, order.early_q_cols});
    tile[t].step(s[t].a, s[t].b, depth, plain_steps, b_stride);
    tile[t].add(s[t].sums, false, {order.early_q_cols, pair});
    tile[t].save(s[t].sums);
  });
}

template <int Rows, bool Cleared>
VORN_INLINE void single_column(const Slice& s) {
  Tile<Rows, 1> even, odd(+0.0);
  const Stride b_stride = stride_of<1>(s);
  for (Index k = 0; k + 1 < s.depth; k += 2) {
    even.step(s.a, s.b, s.depth, k, b_stride);
    odd.step(s.a, s.b, s.depth, k + 1, b_stride);
  }
  if (s.depth % 2 != 0) even.step(s.a, s.b, s.depth, s.depth - 1, b_stride);
  odd.for_each_place([&](auto j, auto v) VORN_INLINE_LAMBDA {
    odd.p[j][v] += even.p[j][v];
    odd.q[j][v] += even.q[j][v];
  });
  deliver<Cleared>(odd, false, s);
}

/// Spreads the fetches of the next block of A over the tiles of this one.
struct Fetches {
  const Complex64* next;
  const Complex64* end;
  Index share;

  void issue() {
    for (const Complex64* last = std::min(next + share, end); next < last; next += cache_line<Complex64>)
      prefetch_to_l2(next);
  }
};

/// Groups of `Tiles` slices of the same rows, column pairs or the single last column, from `first` to the
/// right, each group `Tiles` slices beyond the one before and `sums_step` elements further in the tile
/// buffer. `Cleared` for a zero beta. A call of the kernel for each group cost a fifth of the time of a
/// product of 24 steps.
template <int Rows, int Cols, int Tiles, bool Cleared>
[[gnu::noinline]] void multiply_tile(Order order, const Slice* first, Index groups, Index sums_step,
                                     Fetches& fetches) {
  Slice s[Tiles];
  std::copy_n(first, Tiles, s);
  for (Index group = 0; group < groups; ++group) {
    fetches.issue();
    for (int t = 0; t < Tiles; ++t) {
      if (s[t].mode != Mode::direct) prefetch(s[t].sums, tile_buffer_size(Rows, Cols));
      if (s[t].mode == Mode::direct || s[t].mode == Mode::finish)
        for (int j = 0; j < Cols; ++j) prefetch(&s[t].c(0, j), Rows);
    }
    if constexpr (Cols == pair) {
      paired_columns<Rows, Tiles, Cleared>(order, s);
    } else {
      single_column<Rows, Cleared>(*s);
    }
    for (Slice& next : s) {
      next.b += Tiles * Cols * (next.b_col != 0 ? next.b_col : next.depth);
      next.c = {next.c.data() + Tiles * Cols * next.c.ld(), next.c.rows(), next.c.cols(), next.c.ld()};
      next.sums += sums_step;
    }
  }
}

/// The tiles of a zero beta apart, so that the others test nothing for it.
template <int Rows, int Cols, int Tiles = 1>
VORN_INLINE void multiply_tiles(Order order, const Slice* s, Fetches& fetches, Index groups = 1,
                                Index sums_step = 0) {
  if (s->beta == 0.0) return multiply_tile<Rows, Cols, Tiles, true>(order, s, groups, sums_step, fetches);
  multiply_tile<Rows, Cols, Tiles, false>(order, s, groups, sums_step, fetches);
}

/// The last row of an odd height where a register holds one row: beside a second row that it borrows from a
/// copy. Where a register holds two, the tiles take it in the first lane of their last register.
template <int Cols>
void multiply_odd_row(Order order, Slice s, Fetches& fetches) {
  if (s.mode == Mode::start || s.mode == Mode::accumulate)
    return multiply_tiles<pair, Cols>(order, &s, fetches);
  Complex64 elements[pair * Cols] = {};
  Matrix<Complex64> row = std::exchange(s.c, {elements, pair, Cols});
  for (int j = 0; j < Cols; ++j) s.c(0, j) = row(0, j);
  multiply_tiles<pair, Cols>(order, &s, fetches);
  for (int j = 0; j < Cols; ++j) row(0, j) = s.c(0, j);
}

/// The most steps whose parts of A a band of two rows in the halves spreads over the lanes of their rows
/// before its runs, rather than at each step of each run: beside 116 columns 136 elements apart, its two
/// shuffles a step took 0.204 ns a multiply-add at 5 steps and 0.140 at 64, spread before 0.191 and 0.122.
/// The spread steps take 4 KB of the stack; up to 136 steps, 8.7 KB took the deepest call of the tests from
/// 102,279 bytes to 108,783, near the bound that the README gives.
constexpr Index most_spread_steps = 64;

/// What the runs of a band straight into C share, taken from its first slice into locals, which the stores to
/// C cannot be taken to change.
struct RunsOnC {
  Stride b_stride;
  Index ld, height, depth, b_pair;
  const Complex64* a;
  Complex64 beta;
  const Complex64* b;
  Complex64* c;
};

VORN_INLINE RunsOnC runs_on_c(const Slice& first) {
  return {stride_of<pair>(first),
          first.c.ld(),
          first.c.rows(),
          first.depth,
          pair * (first.b_col != 0 ? first.b_col : first.depth),
          first.a,
          first.beta,
          first.b,
          first.c.data()};
}

/// A band of two rows straight into C across `groups` runs of two column pairs from `first`'s: their sums in
/// the halves of registers, each run's slices formed from the one before's by pointers alone. Led by the
/// tiles' slices, the steps of so short a band cost less than what each run did besides them.
template <bool Cleared>
[[gnu::noinline]] void two_rows_on_c(bool beta_last, const Slice& first, Index groups) {
  auto [b_stride, ld, height, depth, b_pair, a, beta, b, c] = runs_on_c(first);
  // Up to `most_spread_steps`, A's parts spread over the lanes of their rows once for all the runs.
  V spread[2 * most_spread_steps];
  const bool spreads = depth <= most_spread_steps;
  if (spreads)
    for (Index k = 0; k < depth; ++k) {
      const V x = load<V>(a + pair * k);
      spread[2 * k] = duplicate_even(x);
      spread[2 * k + 1] = duplicate_odd(x);
    }
  auto runs = [&](auto spread_a) VORN_INLINE_LAMBDA {
    for (Index group = 0; group < groups; ++group) {
      unrolled<2 * pair>([&](auto j) VORN_INLINE_LAMBDA { prefetch(c + j * ld, pair); });
      HalfRows<> rows;
      const Complex64* const pairs[pair] = {b, b + b_pair};
#pragma GCC unroll 4
      for (Index k = 0; k < depth; ++k) {
        if constexpr (decltype(spread_a)::value) {
          rows.step(spread[2 * k], spread[2 * k + 1], pairs, k, b_stride);
        } else {
          rows.step(a, pairs, k, b_stride);
        }
      }
      Tile<pair, pair> tiles[pair];
      rows.into(tiles);
      unrolled<pair>([&](auto t) VORN_INLINE_LAMBDA {
        tiles[t].template update<Cleared>(beta, beta_last, {c + t * pair * ld, height, pair, ld});
      });
      b += 2 * b_pair;
      c += 2 * pair * ld;
    }
  };
  spreads ? runs(std::true_type{}) : runs(std::false_type{});
}

/// One row by `Pairs` column pairs in 256-bit vectors, without fusing, as `RowTile` takes a row: each
/// broadcast of A serves a pair of columns, so the row takes half the products of a band of two. A sum of
/// `s[t]` holds, for the columns of pair t, (Re P_j, Re Q_j, Re P_j+1, Re Q_j+1) and the same of the
/// imaginary parts: each lane is one sum of a `Tile`, in the same order. Where `Apart`, the two columns of a
/// pair lie `Stride::col` apart in B.
template <int Pairs, bool Apart>
struct OneRow {
  using One = Vec<double, Target, 2>;

  V s[Pairs][2];

  VORN_INLINE OneRow() {
    unrolled<Pairs>([&](auto t) VORN_INLINE_LAMBDA { s[t][0] = s[t][1] = V::splat(-0.0); });
  }

  /// A's step at `a` as a step of columns apart takes it: its parts (Re, Re, Im, Im).
  VORN_INLINE static V spread(const Complex64* a) {
    const V both = both_halves<V>(as_reals(a));
    return V{__builtin_shufflevector(both.raw, both.raw, 0, 0, 3, 3)};
  }

  /// Step `k` of the pairs that lie `b_pair` apart from `b`.
  VORN_INLINE void step(const Complex64* a, const Complex64* b, Index b_pair, Index k, Stride b_stride) {
    if constexpr (Apart) {
      step(spread(a + pair * k), b, b_pair, k, b_stride);
    } else {
      const V re = V::splat(a[pair * k].re), im = V::splat(a[pair * k].im);
      unrolled<Pairs>([&](auto t) VORN_INLINE_LAMBDA {
        const V columns = load<V>(b + t * b_pair + b_stride.step * k);
        V with_re = re * columns, with_im = im * columns;
        s[t][0] = with_re + s[t][0];
        s[t][1] = with_im + s[t][1];
      });
    }
  }

  /// The same of columns apart with A's step spread, `x`.
  VORN_INLINE void step(V x, const Complex64* b, Index b_pair, Index k, Stride b_stride) {
    // Each column in both halves of a register of its own, by A's parts (Re, Re, Im, Im): no shuffle of B's
    // columns together, and `s[t][i]` holds (Re P, Re Q, Im P, Im Q) of column i of the pair.
    if constexpr (Apart) {
      unrolled<Pairs>([&](auto t) VORN_INLINE_LAMBDA {
        unrolled<pair>([&](auto i) VORN_INLINE_LAMBDA {
          const V column = both_halves<V>(as_reals(b + t * b_pair + b_stride.step * k + b_stride.col * i));
          V with = x * column;
          s[t][i] = with + s[t][i];
        });
      });
    }
  }

  /// C's elements of the row from `c`, two at a time, each lane through the operations of a tile's update.
  template <bool Cleared>
  VORN_INLINE void update(Complex64 beta, bool beta_last, Complex64* c, Index ld) const {
    unrolled<Pairs>([&](auto t) VORN_INLINE_LAMBDA {
      // (P, Q) of the row's two elements: the real and the imaginary parts' lanes of each interleaved.
      const V re = Apart ? V{__builtin_shufflevector(s[t][0].raw, s[t][1].raw, 0, 1, 4, 5)} : s[t][0],
              im = Apart ? V{__builtin_shufflevector(s[t][0].raw, s[t][1].raw, 2, 3, 6, 7)} : s[t][1];
      const V p = interleave<0, 2>(re, im), q = interleave<1, 2>(re, im);
      Complex64* const place = c + t * pair * ld;
      const V old =
          Cleared ? V::zero()
                  : V{__builtin_shufflevector(load<One>(place).raw, load<One>(place + ld).raw, 0, 1, 2, 3)};
      const V value = updated(p, q, old, beta, beta_last);
      store(half<0>(value), place);
      store(half<1>(value), place + ld);
    });
  }
};

/// An odd last row straight into C across `pairs` column pairs from `first`'s, four at a time, so that the
/// sums of a step, a single addition each, do not wait on those of the step before, and then two and one.
/// `ZGEMM('N','N', 5,116,5, ...)` took 767 ns with the row in the halves beside its padding's sums, 694 two
/// pairs at a time, and 655 four at a time; beyond eight steps, where the row went on its tiles, 5×100×12
/// 1,161 ns and 1,030, 5×100×64 4,694 and 4,506. With B's columns apart, each in both halves of a register
/// took 0.278 ns a multiply-add beside 116 columns 64 elements apart at 5 steps, 0.378 at 12 and 0.185 at
/// 64, where a pair of them loaded into one register took 0.315, 0.566 and 0.247.
template <bool Cleared, bool Apart>
[[gnu::noinline]] void one_row_on_c(bool beta_last, const Slice& first, Index pairs) {
  auto [b_stride, ld, height, depth, b_pair, a, beta, b, c] = runs_on_c(first);
  // Of columns apart, up to `most_spread_steps`, A's steps spread once for all the runs, as a band of two
  // rows spreads them: beside 116 columns 64 elements apart, 0.281, 0.378 and 0.189 ns a multiply-add at 5,
  // 12 and 64 steps spread at each step, and so 0.276, 0.366 and 0.182.
  V spread[Apart ? most_spread_steps : 1];
  const bool spreads = Apart && depth <= most_spread_steps;
  if (spreads)
    for (Index k = 0; k < depth; ++k) spread[k] = OneRow<1, Apart>::spread(a + pair * k);
  auto runs = [&](auto spread_a) VORN_INLINE_LAMBDA {
    auto run = [&]<int Pairs>(std::integral_constant<int, Pairs>) VORN_INLINE_LAMBDA {
      unrolled<pair * Pairs>([&](auto j) VORN_INLINE_LAMBDA { __builtin_prefetch(c + j * ld); });
      OneRow<Pairs, Apart> row;
#pragma GCC unroll 4
      for (Index k = 0; k < depth; ++k) {
        if constexpr (decltype(spread_a)::value) {
          row.step(spread[k], b, b_pair, k, b_stride);
        } else {
          row.step(a, b, b_pair, k, b_stride);
        }
      }
      row.template update<Cleared>(beta, beta_last, c, ld);
      b += Pairs * b_pair;
      c += Pairs * pair * ld;
    };
    Index left = pairs;
    for (; left >= 4; left -= 4) run(std::integral_constant<int, 4>{});
    if (left >= 2) run(std::integral_constant<int, 2>{}), left -= 2;
    if (left > 0) run(std::integral_constant<int, 1>{});
  };
  if constexpr (Apart) {
    if (spreads) return runs(std::true_type{});
  }
  runs(std::false_type{});
}

/// The most steps of three rows that `three_rows_on_c` takes, below those that go as a band of two rows and a
/// row: their spread steps take 1.4 KB of the stack. At 16 to 32 steps it took 1.01–1.15 times as long as
/// those two bands.
constexpr Index most_three_rows_steps = 15;

/// Three rows straight into C across `groups` runs of two column pairs from `first`'s, B's columns apart: the
/// first two as `two_rows_on_c` takes them and the third as `one_row_on_c` does, each column of B loaded once
/// for all three. A band of a tile's height made three rows with the products of four: `ZGEMM('N','N',
/// 7,100,5, ...)` took 788–792 ns so and 745–748 here, 11×80×8 beside B's columns 128 elements apart
/// 1,336–1,344 and 1,281–1,286, 7×100×15 1,747–1,755 and 1,721–1,728.
template <bool Cleared>
[[gnu::noinline]] void three_rows_on_c(bool beta_last, const Slice& first, Index groups) {
  auto [b_stride, ld, height, depth, b_pair, a, beta, b, c] = runs_on_c(first);
  // The parts of the first two rows over the lanes of their rows, and the third row's as `OneRow` takes it.
  V spread[3 * most_three_rows_steps];
  for (Index k = 0; k < depth; ++k) {
    const V x = load<V>(a + pair * k);
    spread[3 * k] = duplicate_even(x);
    spread[3 * k + 1] = duplicate_odd(x);
    spread[3 * k + 2] = OneRow<1, true>::spread(a + pair * depth + pair * k);
  }
  for (Index group = 0; group < groups; ++group) {
    unrolled<2 * pair>([&](auto j) VORN_INLINE_LAMBDA { prefetch(c + j * ld, 3); });
    HalfRows<> rows;
    OneRow<pair, true> row;
#pragma GCC unroll 2
    for (Index k = 0; k < depth; ++k) {
      const V re = spread[3 * k], im = spread[3 * k + 1], x = spread[3 * k + 2];
      unrolled<2 * pair>([&](auto j) VORN_INLINE_LAMBDA {
        const V both =
            both_halves<V>(as_reals(b + j / pair * b_pair + b_stride.step * k + b_stride.col * (j % pair)));
        V with_re = re * both, with_im = im * both, with = x * both;
        rows.u[j] = with_re + rows.u[j];
        rows.v[j] = with_im + rows.v[j];
        row.s[j / pair][j % pair] = with + row.s[j / pair][j % pair];
      });
    }
    Tile<pair, pair> tiles[pair];
    rows.into(tiles);
    unrolled<pair>([&](auto t) VORN_INLINE_LAMBDA {
      tiles[t].template update<Cleared>(beta, beta_last, {c + t * pair * ld, pair, pair, ld});
    });
    row.template update<Cleared>(beta, beta_last, c + pair, ld);
    b += 2 * b_pair;
    c += 2 * pair * ld;
  }
}

/// `2 * Pairs` rows and, if `Odd`, one more straight into C across `groups` column pairs from `first`'s, B's
/// columns apart: each pair of rows as `two_rows_on_c` takes it and the odd row as `one_row_on_c` does, each
/// column of B loaded once for all the rows. A band of a tile's height and the rows below it walked the
/// columns apart, the second walk reading C's lines again, and an odd row alone summed in chains that waited
/// on one another: `ZSYMM('L','L', 5,98, ..., C,128)` with beta one took 733 ns so and 599 here (the kernel
/// 0.19 ns a multiply-add), `('L','L', 7,98, ..., C,128)` 1,049 and 967. An odd last column after them
/// where `odd_column`, as `single_column` sums it.
template <int Pairs, bool Odd, bool Cleared>
[[gnu::noinline]] void rows_on_c(bool beta_last, const Slice& first, Index groups, bool odd_column) {
  auto [b_stride, ld, height, depth, b_pair, a, beta, b, c] = runs_on_c(first);
  // The parts of each pair of rows over the lanes of their rows, and the odd row's as `OneRow` takes it.
  constexpr int parts = 2 * Pairs + Odd;
  // Both columns of a pair in one walk of the steps where their sums and the registers of a step fit the
  // sixteen; six to nine rows a column at a time: seven rows' fourteen sums beside both columns spilled
  // (1,267 ns for `ZSYMM('L','L', 7,98, ..., C,128)` against 1,008 a column at a time).
  constexpr int together = Pairs < 3 ? pair : 1;
  // Nine rows' spread steps take 4.3 KB of the stack.
  V spread[parts * most_three_rows_steps];
  for (Index k = 0; k < depth; ++k) {
    unrolled<Pairs>([&](auto r) VORN_INLINE_LAMBDA {
      const V x = load<V>(a + r * pair * depth + pair * k);
      spread[parts * k + 2 * r] = duplicate_even(x);
      spread[parts * k + 2 * r + 1] = duplicate_odd(x);
    });
    if constexpr (Odd)
      spread[parts * k + 2 * Pairs] = OneRow<1, true>::spread(a + Pairs * pair * depth + pair * k);
  }
  for (Index group = 0; group < groups; ++group) {
    unrolled<pair>([&](auto j) VORN_INLINE_LAMBDA { prefetch(c + j * ld, parts); });
    OneRow<1, true> row;
    unrolled<pair / together>([&](auto h) VORN_INLINE_LAMBDA {
      // For row pair r and column t of those summed together, `u` holds (Re P, Re Q) of both rows and `v` the
      // imaginary parts, as `HalfRows` does; `row` the odd row's, as `OneRow` does.
      V u[Pairs][together], v[Pairs][together];
      unrolled<Pairs>([&](auto r) VORN_INLINE_LAMBDA {
        unrolled<together>([&](auto t) VORN_INLINE_LAMBDA { u[r][t] = v[r][t] = V::splat(-0.0); });
      });
#pragma GCC unroll 2
      for (Index k = 0; k < depth; ++k) {
        const V* const parts_of_k = spread + parts * k;
        // Each part of the step by the columns in turn: one register for the part, one for each column.
        V both[together];
        unrolled<together>([&](auto t) VORN_INLINE_LAMBDA {
          both[t] = both_halves<V>(as_reals(b + b_stride.step * k + b_stride.col * (h * together + t)));
        });
        unrolled<Pairs>([&](auto r) VORN_INLINE_LAMBDA {
          const V re = parts_of_k[2 * r], im = parts_of_k[2 * r + 1];
          unrolled<together>([&](auto t) VORN_INLINE_LAMBDA {
            V with_re = re * both[t];
            u[r][t] = with_re + u[r][t];
          });
          unrolled<together>([&](auto t) VORN_INLINE_LAMBDA {
            V with_im = im * both[t];
            v[r][t] = with_im + v[r][t];
          });
        });
        if constexpr (Odd) {
          const V x = parts_of_k[2 * Pairs];
          unrolled<together>([&](auto t) VORN_INLINE_LAMBDA {
            V with = x * both[t];
            row.s[0][h * together + t] = with + row.s[0][h * together + t];
          });
        }
      }
      // P of both rows, and Q with its parts swapped, each in one shuffle.
      unrolled<Pairs>([&](auto r) VORN_INLINE_LAMBDA {
        unrolled<together>([&](auto t) VORN_INLINE_LAMBDA {
          Complex64* const place = c + (h * together + t) * ld + r * pair;
          const V value =
              updated_by_swapped_q(interleave<0, 2>(u[r][t], v[r][t]), interleave<1, 2>(v[r][t], u[r][t]),
                                   Cleared ? V::zero() : load<V>(place), beta, beta_last);
          store(value, place);
        });
      });
    });
    if constexpr (Odd) row.template update<Cleared>(beta, beta_last, c + Pairs * pair, ld);
    b += b_pair;
    c += pair * ld;
  }
  if (!odd_column) return;
  // The even steps in one chain from -0 and the odd ones in another from +0, the second added to the first
  // at the end, and beta not last: the operations of a tile of one column, from the same spread parts.
  V u[Pairs][pair], v[Pairs][pair], row[pair];
  unrolled<pair>([&](auto chain) VORN_INLINE_LAMBDA {
    const V start = V::splat(chain == 0 ? -0.0 : +0.0);
    unrolled<Pairs>([&](auto r) VORN_INLINE_LAMBDA { u[r][chain] = v[r][chain] = start; });
    row[chain] = start;
  });
  auto step = [&](auto chain, Index k) VORN_INLINE_LAMBDA {
    const V* const parts_of_k = spread + parts * k;
    const V both = both_halves<V>(as_reals(b + b_stride.step * k));
    unrolled<Pairs>([&](auto r) VORN_INLINE_LAMBDA {
      V with_re = parts_of_k[2 * r] * both, with_im = parts_of_k[2 * r + 1] * both;
      u[r][chain] = with_re + u[r][chain];
      v[r][chain] = with_im + v[r][chain];
    });
    if constexpr (Odd) {
      V with = parts_of_k[2 * Pairs] * both;
      row[chain] = with + row[chain];
    }
  };
  for (Index k = 0; k + 1 < depth; k += 2) {
    step(std::integral_constant<int, 0>{}, k);
    step(std::integral_constant<int, 1>{}, k + 1);
  }
  if (depth % 2 != 0) step(std::integral_constant<int, 0>{}, depth - 1);
  unrolled<Pairs>([&](auto r) VORN_INLINE_LAMBDA {
    const V sum_u = u[r][1] + u[r][0], sum_v = v[r][1] + v[r][0];
    Complex64* const place = c + r * pair;
    const V value = updated_by_swapped_q(interleave<0, 2>(sum_u, sum_v), interleave<1, 2>(sum_v, sum_u),
                                         Cleared ? V::zero() : load<V>(place), beta, false);
    store(value, place);
  });
  if constexpr (Odd) {
    // (Re P, Re Q, Im P, Im Q) of the one element, its P and Q in the first half of a register each.
    using One = Vec<double, Target, 2>;
    Complex64* const place = c + Pairs * pair;
    [&](auto sum) VORN_INLINE_LAMBDA {
      const V p{__builtin_shufflevector(sum.raw, V::zero().raw, 0, 2, 4, 4)},
          q{__builtin_shufflevector(sum.raw, V::zero().raw, 1, 3, 4, 4)};
      const One old = Cleared ? One::zero() : load<One>(place);
      const V value =
          updated(p, q, V{__builtin_shufflevector(old.raw, One::zero().raw, 0, 1, 2, 3)}, beta, false);
      store(half<0>(value), place);
    }(row[1] + row[0]);
  }
}

/// Up to this many steps a band of two rows whose column pairs lie side by side goes in the halves too: its
/// pairs in one register each take fewer loads a step, but more shuffles and more of the tiles' frame a run.
/// Beside 96 columns, a band alone took 0.203 ns a multiply-add so at 6 steps against 0.247, the same at 12
/// and 14, and 0.157 against 0.156 at 16, 0.150 against 0.147 at 24, when the halves spread A's parts at each
/// step. Spread before the runs, whole calls took 0.95–0.99 of the time on the tiles at 13 to 24 steps
/// (`ZGEMM('N','C', 7,100,13, ...)` 1,715 ns → 1,637, NT 10×90×16 2,191 → 2,137) and 0.98–1.02 at 48.
constexpr Index most_paired_steps_in_halves = 24;

/// For a band of `Rows` rows, `height` of them in C, whose first slice `first()` forms, across `width`
/// columns: `three_rows_on_c` where a band of a tile's height holds three, `two_rows_on_c` where a band of
/// two holds two, and `one_row_on_c` where it holds one. The columns that they took, none where none serves.
template <int Rows>
VORN_INLINE Index columns_in_halves(Order order, const Slice& whole, Index height, auto first, Index width) {
  if constexpr (Rows == 2 * pair && HalfRows<>::usable) {
    if (whole.mode != Mode::direct || order.early_p || height != Rows - 1 ||
        stride_of<pair>(whole).col == 1 || whole.depth > most_three_rows_steps)
      return 0;
    const Index groups = width / (2 * pair);
    whole.beta == 0.0 ? three_rows_on_c<true>(order.beta_last, first(), groups)
                      : three_rows_on_c<false>(order.beta_last, first(), groups);
    return groups * 2 * pair;
  }
  if constexpr (Rows == pair && HalfRows<>::usable) {
    if (whole.mode != Mode::direct || order.early_p) return 0;
    const bool side_by_side = stride_of<pair>(whole).col == 1, cleared = whole.beta == 0.0;
    if (height < pair) {
      const Index pairs = width / pair;
      if (side_by_side) {
        cleared ? one_row_on_c<true, false>(order.beta_last, first(), pairs)
                : one_row_on_c<false, false>(order.beta_last, first(), pairs);
      } else {
        cleared ? one_row_on_c<true, true>(order.beta_last, first(), pairs)
                : one_row_on_c<false, true>(order.beta_last, first(), pairs);
      }
      return pairs * pair;
    }
    if (side_by_side && whole.depth > most_paired_steps_in_halves) return 0;
    const Index groups = width / (2 * pair);
    cleared ? two_rows_on_c<true>(order.beta_last, first(), groups)
            : two_rows_on_c<false>(order.beta_last, first(), groups);
    return groups * 2 * pair;
  }
  return 0;
}

/// Tiles two column pairs at once when one pair gives too few sums to hide the latency of an addition.
template <int Rows>
constexpr int tiles_across = Tile<Rows, pair>::height == 1 && vector_rows > 1 ? 2 : 1;

/// One band of `Rows` rows (or, at the foot, one fewer) across all columns. The band's rows of A stay in the
/// first-level cache while the columns of B stream past them.
template <int Rows>
VORN_INLINE void multiply_band(Order order, const Slice& whole, Index first_row, Range across,
                               Fetches& fetches) {
  Index rows = whole.c.rows(), cols = across.end, depth = whole.depth;
  auto slice_at = [&](Index col) VORN_INLINE_LAMBDA {
    Slice s = whole;
    Index width = min(pair, cols - col);
    s.a += first_row * depth;
    s.b += col * (whole.b_col != 0 ? whole.b_col : depth);
    s.c = whole.c(Range{first_row, min(first_row + Rows, rows)}, Range{col, col + width});
    s.sums += tile_buffer_size(rows, col) + tile_buffer_size(first_row, width);
    return s;
  };
  constexpr int tiles = tiles_across<Rows>;
  Index col = across.first;
  if (rows - first_row < Rows && vector_rows == 1) {
    for (; col + tiles * pair <= cols; col += tiles * pair)
      for (int t = 0; t < tiles; ++t) multiply_odd_row<pair>(order, slice_at(col + t * pair), fetches);
  } else if (Index groups = (cols - col) / (tiles * pair); groups > 0) {
    auto first = [&] VORN_INLINE_LAMBDA { return slice_at(col); };
    if (Index done =
            columns_in_halves<Rows>(order, whole, min(rows - first_row, Index{Rows}), first, cols - col)) {
      col += done;
    } else {
      Slice s[tiles];
      for (int t = 0; t < tiles; ++t) s[t] = slice_at(col + t * pair);
      multiply_tiles<Rows, pair, tiles>(order, s, fetches, groups, tile_buffer_size(rows, tiles * pair));
      col += groups * tiles * pair;
    }
  }
  for (; col < cols; col += pair) {
    Slice s = slice_at(col);
    bool odd_row = vector_rows == 1 && s.c.rows() < Rows;
    if (s.c.cols() == pair) {
      odd_row ? multiply_odd_row<pair>(order, s, fetches) : multiply_tiles<Rows, pair>(order, &s, fetches);
    } else {
      odd_row ? multiply_odd_row<1>(order, s, fetches) : multiply_tiles<Rows, 1>(order, &s, fetches);
    }
  }
}

/// From this many steps, three rows left by a tile go straight into C as a band of two rows in the halves and
/// an odd row, where B's columns lie apart too: `ZGEMM('N','N', 7,100,k, ...)` with them 128 elements apart
/// took 0.93–0.97 of the time of a band of a tile at 16 to 100 steps, and 0.99–1.00 at 13; at 7 steps beside
/// a B 64 elements apart 1.04–1.06 times as long, the third pass of the bands over B reading it again from
/// the second-level cache (`ZSYMM('L','L', 7,67, ...)` 1.05–1.07).
constexpr Index least_steps_two_and_one = 16;
static_assert(most_three_rows_steps < least_steps_two_and_one);

/// Whether the columns of `c` lie a multiple of 4 KB apart, so that their lines crowd one set of the
/// first-level cache.
VORN_INLINE bool in_one_set(const Matrix<Complex64>& c) {
  constexpr Index set_span = 4096;
  return c.ld() * Index{sizeof(Complex64)} % set_span == 0;
}

/// Bands of the tallest tiles that fit, then one of each lower even height, then an odd last row. Where
/// registers hold two rows, an odd last row goes in the band above it if that fills all of a tile but its
/// last lane: one band of a tile's height costs less than two of lower ones, and an element's sums do not
/// depend on the band that makes it. Not where the bands of two rows and the odd row below would take a
/// column pair in each register, which costs less still (0.94 of the time of `ZGEMM('C','C', 7,88,94)`), nor
/// from `least_steps_two_and_one` where they go straight into C.
template <int Rows = tallest>
VORN_INLINE void multiply_rows(Order order, const Slice& whole, Index first_row, Range across,
                               Fetches& fetches) {
  Index rows = whole.c.rows();
  for (; first_row + Rows <= rows; first_row += Rows)
    multiply_band<Rows>(order, whole, first_row, across, fetches);
  if constexpr (Rows > pair) {
    bool pairs_side_by_side = RowTile::usable && stride_of<pair>(whole).col == 1,
         on_c_in_halves =
             HalfRows<>::usable && whole.mode == Mode::direct && whole.depth >= least_steps_two_and_one;
    if (vector_rows == 2 && rows - first_row == Rows - 1 && !pairs_side_by_side && !on_c_in_halves)
      return multiply_band<Rows>(order, whole, first_row, across, fetches);
    multiply_rows<Rows - pair>(order, whole, first_row, across, fetches);
  } else if (first_row < rows) {
    multiply_band<pair>(order, whole, first_row, across, fetches);
  }
}

/// The rows below the bands of a tile's height that go in one walk of the columns (`rows_on_c`), where B's
/// columns lie apart over a short depth, straight into C: 5 or 7 of them, or 6 alone or where C's columns
/// crowd one set of the first-level cache, or all of 9 rows; else none. In one set `ZSYMM('L','L', 6,84,
/// ..., C,256)` took 808 ns → 677; 6 rows alone elsewhere 0.97–1.03 of the time of a band of a tile and two
/// rows in the halves, but as the last 6 of 10 rows 0.90–0.96. Nine rows in one walk, rather than a band of
/// four and five below it, took 0.98 of the time beside 65 to 128 columns with beta one; eight rows so, in
/// place of two bands of four, ran a quarter fewer instructions in the same time (0.99 of it), the steps
/// bound by the vector units either way, and stay on the bands.
VORN_INLINE Index rows_at_once(Order order, const Slice& whole) {
  const Index rows = whole.c.rows(),
              last = rows == 2 * tallest + 1 ? rows : (rows - 1) % tallest + 1 + tallest;
  if (!HalfRows<>::usable || tallest != 2 * pair || rows <= tallest || last == 2 * tallest ||
      (last == 6 && rows != last && !in_one_set(whole.c)) || whole.mode != Mode::direct || order.early_p ||
      stride_of<pair>(whole).col == 1 || whole.depth > most_three_rows_steps)
    return 0;
  return last;
}

/// The bands of a tile's height across `across`, and the `last` rows below them in one walk of those
/// columns, an odd last one too.
template <int Rows = tallest>
[[gnu::noinline]] void multiply_rows_walking_last(Order order, const Slice& whole, Index last, Range across,
                                                  Fetches& fetches) {
  if constexpr (HalfRows<>::usable && Rows == 2 * pair) {
    const Index first_row = whole.c.rows() - last, width = across.end - across.first, groups = width / pair,
                depth = whole.depth;
    const bool odd_column = width % pair != 0;
    for (Index row = 0; row < first_row; row += Rows) multiply_band<Rows>(order, whole, row, across, fetches);
    Slice s = whole;
    s.a += first_row * depth;
    s.b += across.first * whole.b_col;
    s.c = whole.c(Range{first_row, first_row + last},
                  Range{across.first, min(across.first + pair, across.end)});
    auto walk = [&]<int Pairs, bool Odd>() VORN_INLINE_LAMBDA {
      whole.beta == 0.0 ? rows_on_c<Pairs, Odd, true>(order.beta_last, s, groups, odd_column)
                        : rows_on_c<Pairs, Odd, false>(order.beta_last, s, groups, odd_column);
    };
    if (last == 5) walk.template operator()<2, true>();
    if (last == 6) walk.template operator()<3, false>();
    if (last == 7) walk.template operator()<3, true>();
    if (last == 9) walk.template operator()<4, true>();
  }
}

/// The columns of C whose bands go before the next such chunk's, an even number: each column keeps its place
/// among the pairs, and so its sums.
constexpr Index chunk_of_columns = 16;
static_assert(chunk_of_columns % pair == 0);

/// Where a band of a tile's height and one of fewer rows below it share a line of each column, 5 to 9 rows on
/// the unfused 256-bit tiles, and C's columns lie a multiple of 4 KB apart, so that those lines crowd one set
/// of the first-level cache, the bands go a chunk of columns at a time across a panel of this many columns or
/// more: across all of them, the band below read each line again from the second-level cache. From the left
/// beside 100 or 127 columns 4 KB apart, in two panels, `ZSYMM` and `ZHEMM` of orders 5, 6, 7 and 9 took
/// 0.72–0.96 of the time across, 0.87 in the median (`ZSYMM('L','L', 7,127, ..., C,256)` with beta one 1,891
/// ns → 1,441, `ZHEMM('L','L', 5,127, ...)` with beta zero 1,457 → 1,055), and `ZGEMM` of those rows beside
/// 80 or 120 columns 0.83–0.98 (`('N','N', 5,120,5, ..., C,512)` 1,491 → 1,232); beside 70 columns, panels of
/// 35, 0.94–1.06 times as long. Chunks of 8 columns cost more calls of the tiles than they saved
/// (`ZSYMM('L','L', 7,108, ..., C,256)` 1,428 ns against 1,274 by 16 and 1,558 across), and columns 2 KB
/// apart, in two sets, gained nothing (0.96–1.10 times as long).
constexpr Index least_columns_in_chunks = 40;

VORN_INLINE bool in_chunks_of_columns(const Matrix<Complex64>& c) {
  const Index rows = c.rows();
  return RowTile::usable && rows > tallest && rows < 2 * tallest + 2 && rows % tallest != 0 &&
         in_one_set(c) && c.cols() >= least_columns_in_chunks;
}

}  // namespace

template <class Isa>
void medium_kernel(const Rounding& rounding, const Slice& slice) {
  // The next block of A follows this one, fetched a share for each tile.
  Index rows = slice.c.rows(), block_size = round_up(rows, pair) * slice.depth;
  Index tiles = ceil_div(rows, tallest) * ceil_div(slice.c.cols(), pair);
  Fetches fetches{slice.a + block_size, slice.a + 2 * block_size, ceil_div(block_size, tiles)};
  // Each band across all the columns. Going down a few columns at a time, to read C in the order in which it
  // lies, walked the bands again for each few: it took 1.05 to 1.13 times as long at 4 to 10 rows, and no
  // less at any other. But for `in_chunks_of_columns`.
  const Order order = order_for(rounding, slice);
  const Index cols = slice.c.cols();
  if (const Index last = rows_at_once(order, slice)) {
    // The rows that one walk takes whole read each line of C once.
    const Index chunk = in_chunks_of_columns(slice.c) && last != rows ? chunk_of_columns : cols;
    for (Index col = 0; col < cols; col += chunk)
      multiply_rows_walking_last(order, slice, last, {col, min(col + chunk, cols)}, fetches);
    return;
  }
  if (in_chunks_of_columns(slice.c)) {
    for (Index col = 0; col < cols; col += chunk_of_columns)
      multiply_rows(order, slice, 0, {col, min(col + chunk_of_columns, cols)}, fetches);
    return;
  }
  multiply_rows(order, slice, 0, {0, cols}, fetches);
}
VORN_INSTANTIATE_FOR(medium_kernel, Target);

}  // namespace vorn::blas::zgemm
