// The fused packed kernels' sums for a block of one chunk of the depth, read where the operands lie.
//
// Down a column of C the rows of A are adjacent, so a vector of C takes a vector of one column of A and one
// element of B broadcast: nothing is packed. Each element gets the operations of the packed kernel in direct
// mode, in the same order, so the bits are the same.
#include <array>

#include "blas/gemm/kernel.h"
#include "blas/gemm/lines.h"
#include "frame/simd.h"

namespace vorn::blas::real_gemm {
namespace {

using enum Rounding;

template <Rounding rounding, Simd V>
VORN_INLINE V add_product(V sum, V a, V b) {
  if constexpr (rounding == fused) {
    return fused_mul_add(a, b, sum);
  } else {
    return sum + a * b;
  }
}

/// Where alpha is not 1, the copy of alpha·B forms each factor alpha·b; the tiles may form them so instead,
/// as they take b, in a product of one step or of any depth.
enum class Alpha { copied, one_step, taken };

template <Real T, KernelShape shape, Alpha alpha_way = Alpha::copied>
class InPlace {
 public:
  static void multiply(const InPlaceCall<T>& call) {
    if (call.alpha == 1) return all_columns(call);
    // One step of a few rows forms alpha·b where the tiles take b: the copy costs more than the tiles'
    // products by alpha, each of which serves two vectors of rows. So does a deeper product of one tile of
    // rows whose columns of op(B) lie down B's stored lines with gaps between them, which the copy scales a
    // short line at a time: `SGEMM('N','N', 10,50,2)` with alpha 1/2 and B's columns 10 apart took 0.56 of
    // the time so. Where the copy scales B in one run, or along the long lines of a transposed B, it stays:
    // so the tiles took `('T','N', 7,36,4)` with a tight B 1.08 times as long, and `('N','T', 12,61,7)` 1.33;
    // and so it stays beyond `most_taken_depth` steps, where the tiles' products by alpha at every step cost
    // more than the copy (`('N','N', 10,106,16)` 1.18 times as long, at 32 steps 1.32, at 64 5.5).
    const bool short_lines = call.b_step == 1 && call.b_line != call.a.cols() && call.c.rows() <= height &&
                             call.a.cols() <= most_taken_depth;
    if (call.a.cols() == 1 && call.c.rows() <= 2 * height)
      return InPlace<T, shape, Alpha::one_step>::all_columns(call);
    if (short_lines) return InPlace<T, shape, Alpha::taken>::all_columns(call);
    // alpha·B is copied a panel of whole kernel panels at a time, which stays in the first-level cache while
    // the panel's columns are made. The panels are not balanced: only the last holds the columns that a call
    // of the whole block would leave over, so each column is summed as there. The copy keeps B's
    // orientation, so that it reads and writes B's stored lines along their length: read across, a
    // transposed B would take a cache line for each element, and with a leading dimension such as 64 or 128
    // those lines would evict each other before the next column came to them.
    // A panel of all the columns is told without a division, which took a tenth of a one-step call.
    const Index depth = call.a.cols(), n = call.c.cols();
    const Index width =
        n * depth <= call.panel_size ? n : max(shape.cols, round_down(call.panel_size / depth, shape.cols));
    const bool down = call.b_step == 1;  // the columns of op(B) lie down its stored lines
    for (Index first = 0; first < call.c.cols(); first += width) {
      const Index cols = min(width, call.c.cols() - first);
      const Index count = down ? cols : depth, length = down ? depth : cols;
      const Index apart = down ? call.b_line : call.b_step;
      const T* from = call.b + first * call.b_line;
      // Lines that lie end to end, as in a tight B, are scaled as one, and the single steps of a B of depth
      // one element by element.
      if (apart == length) {
        scale(call.alpha, from, count * length, call.scaled);
      } else if (length == 1) {
        const T alpha = call.alpha;
        for (Index line = 0; line < count; ++line) call.scaled[line] = alpha * from[line * apart];
      } else {
        for (Index line = 0; line < count; ++line)
          scale(call.alpha, from + line * apart, length, call.scaled + line * length);
      }
      InPlaceCall<T> panel = call;
      panel.b = call.scaled;
      panel.b_step = down ? 1 : length;
      panel.b_line = down ? length : 1;
      panel.c = call.c(all, Range{first, first + cols});
      all_columns(panel);
    }
  }

 private:
  friend class InPlace<T, shape, Alpha::copied>;
  static constexpr bool scales = alpha_way != Alpha::copied;
  using V = Vec<T, Target>;
  static constexpr Index height = 2 * V::lanes;
  /// The most steps at which the tiles form alpha·b themselves beside B's short lines: at 8 they ran as fast
  /// as the copy (`SGEMM('N','N', 10,106,8)` 1.04 times its speed, `DGEMM('N','N', 8,100,8)` 1.005), at 6
  /// 1.19 times as fast, at 12 0.87.
  static constexpr Index most_taken_depth = 8;

  static void all_columns(const InPlaceCall<T>& call) {
    Index n = call.c.cols(), whole = round_down(n, shape.cols);
    if (call.a.cols() == 1 && call.c.rows() >= height && along_columns(call)) {
      one_step<false>(call, {0, whole});
      one_step<true>(call, {whole, n});
      return;
    }
    // A call on no columns would still set up its rows: 66 instructions where all are whole panels
    // (`SGEMM('N','N', 6,12,1)`).
    if (whole > 0) columns<false, tile_cols>(call, {0, whole});
    if (whole < n) columns<true, strip_cols>(call, {whole, n});
  }

  /// Whether a product of one step is made a column at a time. Where C's columns lie 2 KB apart or more, all
  /// of them fall in two sets of 64 of the first-level cache, and a column made in a few instructions sends
  /// more of them at those sets at once than they hold: `SGEMM('T','N', 21,120,1)` beside C's columns 512
  /// apart took 2.9 times the tiles' time so, and 1.2 times with A read again for each column. In double
  /// precision, where each column takes twice the lines, C's columns 512 B and 1 KB apart ran at 0.75 to 0.8
  /// of the tiles' speed too (`DGEMM('T','N', 52,43,1)` beside C's columns 128 apart); there the tiles stay.
  static bool along_columns(const InPlaceCall<T>& call) {
    return is_single<T> && call.c.ld() * Index{sizeof(T)} < spread_columns_bytes;
  }
  static constexpr Index spread_columns_bytes = 2048;

  /// The most whole vectors of rows that a column of A held in registers may take, beside the vector of its
  /// last rows.
  static constexpr int held = 7;

  /// The columns `cols` of a product of one step, of at least two vectors of rows, whole-panel or `Strip`
  /// (leftover) sums. Each column of C is made whole, with one element of B, before the next: the tiles took
  /// that element again for each of their stretches of rows, and their sums' addresses for each tile. Past
  /// the last whole vector, the last rows make a vector over its end, read before either is stored. A column
  /// of A of a few vectors is held in registers; a longer one is read again for each column of C, which is
  /// made in one pass: passes of a few vectors of rows over all the columns took C's lines twice, from the
  /// second-level cache where its columns lie 1 or 2 KB apart (`DGEMM('T','T', 41,76,1)` beside C's columns
  /// 256 apart ran at 0.74 of the tiles' speed).
  template <bool Strip>
  static void one_step(const InPlaceCall<T>& call, Range cols) {
    if (cols.empty()) return;
    const Index m = call.c.rows(), count = m / V::lanes;
    const bool reads = call.beta != 0, past = m % V::lanes != 0;
    if (count > held) {
      if (reads) return one_step_along<Strip, true>(call, cols);
      return one_step_along<Strip, false>(call, cols);
    }
    with_count<held>(count, [&](auto whole) VORN_INLINE_LAMBDA {
      constexpr int c = decltype(whole)::value;
      if constexpr (c >= 2) {
        if (reads && past) return one_step_held<Strip, c, true, true>(call, cols);
        if (reads) return one_step_held<Strip, c, false, true>(call, cols);
        if (past) return one_step_held<Strip, c, true, false>(call, cols);
        one_step_held<Strip, c, false, false>(call, cols);
      }
    });
  }

  /// `Count` whole vectors of rows held in registers, and with `Last` the vector of the last rows; C is read
  /// if `Reads`.
  template <bool Strip, int Count, bool Last, bool Reads>
  [[gnu::noinline]] static void one_step_held(const InPlaceCall<T>& call, Range cols) {
    constexpr int tall = Count + (Last ? 1 : 0);
    const Index m = call.c.rows();
    auto place = [&](int r) VORN_INLINE_LAMBDA { return r < Count ? r * V::lanes : m - V::lanes; };
    std::array<V, tall> column;
    unrolled<tall>([&](int r) VORN_INLINE_LAMBDA { column[r] = V::load(&call.a(place(r), 0)); });
    const V beta = V::splat(call.beta);
    each_column(call, cols, [&](V factor, T* c) VORN_INLINE_LAMBDA {
      const V last = Last && Reads ? V::load(c + m - V::lanes) : V::zero();
      unrolled<tall>([&](int r) VORN_INLINE_LAMBDA {
        const V old = r == Count ? last : Reads ? V::load(c + place(r)) : V::zero();
        one_step_made<Strip>(column[r], factor, old, beta).store(c + place(r));
      });
    });
  }

  /// The same with A read again for each column.
  template <bool Strip, bool Reads>
  [[gnu::noinline]] static void one_step_along(const InPlaceCall<T>& call, Range cols) {
    const Index m = call.c.rows(), whole = round_down(m, V::lanes);
    const bool past = whole < m;
    const T* const a = &call.a(0, 0);
    const V beta = V::splat(call.beta);
    each_column(call, cols, [&](V factor, T* c) VORN_INLINE_LAMBDA {
      const V last = Reads && past ? V::load(c + m - V::lanes) : V::zero();
#pragma GCC unroll 4
      for (Index i = 0; i < whole; i += V::lanes)
        one_step_made<Strip>(V::load(a + i), factor, Reads ? V::load(c + i) : V::zero(), beta).store(c + i);
      if (past) one_step_made<Strip>(V::load(a + m - V::lanes), factor, last, beta).store(c + m - V::lanes);
    });
  }

  /// Calls `body(factor, c)` for each column of `cols`, with its element of B, times alpha where the tiles
  /// would take it so, and where the column of C begins.
  VORN_INLINE static void each_column(const InPlaceCall<T>& call, Range cols, auto body) {
    const Index ldc = call.c.ld(), b_line = call.b_line;
    const V alpha = V::splat(scales ? call.alpha : T{1});
    const T* b = call.b + cols.first * b_line;
    T* c = &call.c(0, cols.first);
    for (Index j = cols.first; j < cols.end; ++j, b += b_line, c += ldc) {
      V factor = V::splat(*b);
      if constexpr (scales) factor = alpha * factor;
      body(factor, c);
    }
  }

  /// An element of one step, as `sums` and `deliver` make it at a depth of one.
  template <bool Strip>
  VORN_INLINE static V one_step_made(V a, V factor, V old, V beta) {
    V sum = a * factor;
    if constexpr (Strip) sum = V::zero() + sum;
    constexpr Rounding rounding = Strip ? unfused : shape.tile;
    return add_product<rounding>(sum, old, beta);
  }

  /// to = alpha·from, for `length` elements.
  static void scale(T alpha, const T* from, Index length, T* to) {
    const V factor = V::splat(alpha);
    Index i = 0;
    for (; i + V::lanes <= length; i += V::lanes) (factor * V::load(from + i)).store(to + i);
    for_each_vector<V>(i, length, [&]<class Part>(Index at, Part) VORN_INLINE_LAMBDA {
      (Part::splat(alpha) * Part::load(from + at)).store(to + at);
    });
  }

  /// A tile is two vectors of rows by `tile_cols` columns of whole panels, or by `strip_cols` of the
  /// leftovers, whose sums come in two halves.
  static constexpr int tile_cols = 6, strip_cols = 3;

  /// The columns `cols`, `Cols` at a time and then the rest, of `Strip` (leftover) or whole-panel sums.
  template <bool Strip, int Cols>
  [[gnu::noinline]] static void columns(const InPlaceCall<T>& call, Range cols) {
    const RowCuts cuts = row_cuts(call);
    // Fewer rows than a tile, too shallow to be halved: their vectors are chosen once for all the columns.
    // Chosen again for each tile, `SGEMM('N','T', 6,48,2)` took 2,786 instructions a call against 2,688.
    if (cuts.plain == 0 && call.c.rows() < height && call.a.cols() < halved_least_depth)
      return short_columns<Strip, Cols, V>(call, cols);
    in_groups<Cols>(cols, [&](Index j, auto count)
                              VORN_INLINE_LAMBDA { rows<Strip, decltype(count)::value>(call, cuts, j); });
  }

  /// Calls `body(j, count)` on the columns `cols` from j on, `Cols` at a time and then the rest, the count a
  /// compile-time constant.
  template <int Cols>
  VORN_INLINE static void in_groups(Range cols, auto body) {
    Index j = cols.first;
    for (; j + Cols <= cols.end; j += Cols) body(j, std::integral_constant<int, Cols>{});
    if (j < cols.end)
      with_count<Cols - 1>(cols.end - j, [&](auto count) VORN_INLINE_LAMBDA { body(j, count); });
  }

  /// Whether a tile's vectors overlap each other, or the tile before.
  enum class Overlap { none, within, before };

  /// Where a tile's vectors lie: from row `first`, `apart` rows apart, and the last `shift` rows further. Of
  /// its rows, the first `done` are made already and left as they are.
  struct Place {
    Index first, apart, shift = 0, done = 0;
  };

  /// Where vector `r` of a tile of `Tall` lies, from the tile's first row.
  template <int Tall>
  VORN_INLINE static Index offset(Place at, int r) {
    return r * at.apart + (r + 1 == Tall ? at.shift : 0);
  }

  /// The rows of plain tiles of two vectors, told once for all the columns, and whether the rows past them
  /// join the last of those.
  struct RowCuts {
    Index plain;
    bool joins;
  };

  static RowCuts row_cuts(const InPlaceCall<T>& call) {
    const Index m = call.c.rows(), past = m % height;
    const bool joins = m > height && past > 0 && past <= V::lanes && call.a.cols() <= joined_most_depth;
    return {joins ? m - past - height : m - past, joins};
  }

  /// The rows in tiles of two vectors. Below a whole tile the vectors of one tile overlap. After whole tiles,
  /// more rows than a vector make a tile of two vectors that overlap each other. Up to a vector more make one
  /// vector over the tile before, which waits for that tile's stores to leave the core before it reads C:
  /// at a shallow depth that wait is most of the vector's time (`SGEMM('T','N', 49,125,1)` beside C's
  /// columns 128 apart took 1.05 to 1.09 times as long so), and there those rows join the last whole tile
  /// as a third vector over its second, read with it before any of its stores.
  template <bool Strip, int Cols>
  VORN_INLINE static void rows(const InPlaceCall<T>& call, RowCuts cuts, Index j) {
    const Index m = call.c.rows();
    Index i = 0;
    for (; i < cuts.plain; i += height) tile<Strip, Cols, 2, V>(call, {i, V::lanes}, j);
    if (i == m) return;
    if (cuts.joins) {
      joined<Strip, Cols>(call, {i, V::lanes, m - i - 3 * V::lanes}, j);
    } else if (i > 0 && m - i <= V::lanes) {
      tile<Strip, Cols, 1, V, Overlap::before>(call, {m - V::lanes, V::lanes, 0, i - (m - V::lanes)}, j);
    } else if (i > 0) {
      tile<Strip, Cols, 2, V, Overlap::within>(call, {i, m - i - V::lanes}, j);
    } else {
      short_rows<Strip, Cols, V>(call, j);
    }
  }

  /// The deepest product whose last rows join the tile before. Deeper, the third vector's loads of A and the
  /// sums that it splits weigh against the wait: `SGEMM('N','T', 18,23,K)` ran 0.8 to 0.9 of the time joined
  /// at depths 1 to 4, within 0.02 either way at 5 to 8, and 1.04 at 12; `SGEMM('T','N', 19,21,93)` 1.14.
  static constexpr Index joined_most_depth = 4;

  /// A whole tile and the rows past it, three vectors at `at`, a few columns at a time so that their sums
  /// stay in registers: three of a whole panel's, two of a leftover's, which has two sums to an element.
  template <bool Strip, int Cols>
  VORN_INLINE static void joined(const InPlaceCall<T>& call, Place at, Index j) {
    constexpr int part = Strip ? 2 : 3;
    unrolled<(Cols + part - 1) / part>([&](auto p) VORN_INLINE_LAMBDA {
      constexpr int first = decltype(p)::value * part;
      tile<Strip, min(part, Cols - first), 3, V, Overlap::within>(call, at, j + first);
    });
  }

  /// Fewer rows than two vectors of `W`: one vector, or two that overlap, of the widest width that they fill,
  /// so that B is read in one pass.
  template <bool Strip, int Cols, class W>
  VORN_INLINE static void short_rows(const InPlaceCall<T>& call, Index j) {
    const Index m = call.c.rows();
    if constexpr (W::lanes > 2) {
      if (m < W::lanes && 2 * m > W::lanes && call.a.cols() >= halved_least_depth && call.a_to_ld &&
          call.a.ld() >= W::lanes)
        return with_count<W::lanes / 2 - 1>(m - W::lanes / 2, [&](auto off) VORN_INLINE_LAMBDA {
          halved_tile<Strip, Cols, W, decltype(off)::value>(call, j);
        });
    }
    if constexpr (W::lanes > 1) {
      if (m < W::lanes) return short_rows<Strip, Cols, typename W::Half>(call, j);
    }
    if (m == W::lanes) return tile<Strip, Cols, 1, W>(call, {0, 0}, j);
    tile<Strip, Cols, 2, W, Overlap::within>(call, {0, m - W::lanes}, j);
  }

  /// The columns `cols` of fewer rows than two vectors of `W`, in the tiles of `short_rows` but those it
  /// halves.
  template <bool Strip, int Cols, class W>
  VORN_INLINE static void short_columns(const InPlaceCall<T>& call, Range cols) {
    const Index m = call.c.rows();
    if constexpr (W::lanes > 1) {
      if (m < W::lanes) return short_columns<Strip, Cols, typename W::Half>(call, cols);
    }
    if (m == W::lanes) return each_tile<Strip, Cols, 1, W, Overlap::none>(call, {0, 0}, cols);
    each_tile<Strip, Cols, 2, W, Overlap::within>(call, {0, m - W::lanes}, cols);
  }

  /// The tiles at `at` of the columns `cols`, `Cols` at a time and then the rest.
  template <bool Strip, int Cols, int Tall, class W, Overlap overlap>
  VORN_INLINE static void each_tile(const InPlaceCall<T>& call, Place at, Range cols) {
    in_groups<Cols>(cols, [&](Index j, auto count) VORN_INLINE_LAMBDA {
      tile<Strip, decltype(count)::value, Tall, W, overlap>(call, at, j);
    });
  }

  /// Rows between half a vector of `W` and a whole one, from a copy of A whose columns can be read a whole
  /// vector down: each sum takes one vector, and is delivered as two halves that overlap, the second from
  /// row `Off`. Each row gets the same operations as in the two halves alone. The halves' shuffles cost more
  /// than the multiply-adds they save at a shallow depth: 5 and 7 rows by 69 columns ran at 0.92–0.93 of the
  /// two halves' time at depths 1 and 2, and at 1.04–1.07 from a depth of 8.
  static constexpr Index halved_least_depth = 8;

  template <bool Strip, int Cols, class W, int Off>
  VORN_INLINE static void halved_tile(const InPlaceCall<T>& call, Index j) {
    using H = typename W::Half;
    const Sums<Cols, 1, W> whole = sums<Strip, Cols, 1, W>(call, {0, 0}, j);
    Sums<Cols, 2, H> halves;
    unrolled<Cols>([&](int c) VORN_INLINE_LAMBDA {
      halves[c][0] = half<0>(whole[c][0]);
      halves[c][1] = [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
        return H{__builtin_shufflevector(whole[c][0].raw, whole[c][0].raw, (Off + I)...)};
      }
      (std::make_integer_sequence<int, H::lanes>{});
    });
    deliver<Strip, Cols, 2, H, Overlap::within>(halves, call, {0, Off}, j);
  }

  template <int Cols, int Tall, class W>
  using Sums = std::array<std::array<W, Tall>, Cols>;

  /// Adds the products of step `l` to `sums`; the `First` step begins them.
  template <Rounding rounding, bool First, int Cols, int Tall, class W>
  VORN_INLINE static void take_step(Sums<Cols, Tall, W>& sums, const InPlaceCall<T>& call, const T* a,
                                    Place at, const T* b, Index l) {
    std::array<W, Tall> column;
    unrolled<Tall>(
        [&](int r) VORN_INLINE_LAMBDA { column[r] = W::load(a + l * call.a.ld() + offset<Tall>(at, r)); });
    const W alpha = W::splat(scales ? call.alpha : T{1});
    unrolled<Cols>([&](int j) VORN_INLINE_LAMBDA {
      W factor = W::splat(b[l * call.b_step + j * call.b_line]);
      if constexpr (scales) factor = alpha * factor;
      unrolled<Tall>([&](int r) VORN_INLINE_LAMBDA {
        sums[j][r] = First ? column[r] * factor : add_product<rounding>(sums[j][r], column[r], factor);
      });
    });
  }

  /// The rows at `at`, of columns `j` on.
  template <bool Strip, int Cols, int Tall, class W, Overlap overlap = Overlap::none>
  VORN_INLINE static void tile(const InPlaceCall<T>& call, Place at, Index j) {
    deliver<Strip, Cols, Tall, W, overlap>(sums<Strip, Cols, Tall, W>(call, at, j), call, at, j);
  }

  /// Their sums. A whole panel's sum runs in order of depth, begun by its first product; a leftover's is the
  /// sum of its odd steps, begun at +0, plus that of its even ones.
  template <bool Strip, int Cols, int Tall, class W>
  VORN_INLINE static Sums<Cols, Tall, W> sums(const InPlaceCall<T>& call, Place at, Index j) {
    const T* a = &call.a(at.first, 0);
    const T* b = call.b + j * call.b_line;
    const Index depth = alpha_way == Alpha::one_step ? 1 : call.a.cols();
    Sums<Cols, Tall, W> even;
    if constexpr (!Strip) {
      take_step<shape.tile, true, Cols, Tall, W>(even, call, a, at, b, 0);
#pragma GCC unroll 4
      for (Index l = 1; l < depth; ++l) take_step<shape.tile, false, Cols, Tall, W>(even, call, a, at, b, l);
    } else {
      Sums<Cols, Tall, W> odd;
      unrolled<Cols>([&](int c) VORN_INLINE_LAMBDA { odd[c].fill(W::zero()); });
      take_step<shape.strip, true, Cols, Tall, W>(even, call, a, at, b, 0);
      Index l = 1;
      for (; l + 1 < depth; l += 2) {
        take_step<shape.strip, false, Cols, Tall, W>(odd, call, a, at, b, l);
        take_step<shape.strip, false, Cols, Tall, W>(even, call, a, at, b, l + 1);
      }
      if (l < depth) take_step<shape.strip, false, Cols, Tall, W>(odd, call, a, at, b, l);
      unrolled<Cols>([&](int c) VORN_INLINE_LAMBDA {
        unrolled<Tall>([&](int r) VORN_INLINE_LAMBDA { even[c][r] = odd[c][r] + even[c][r]; });
      });
    }
    return even;
  }

  /// beta·C is added as the tile's rounding says, and never fused in a leftover column. Each column of C is
  /// read before it is written, since its vectors may overlap.
  template <bool Strip, int Cols, int Tall, class W, Overlap overlap>
  VORN_INLINE static void deliver(const Sums<Cols, Tall, W>& sums, const InPlaceCall<T>& call, Place at,
                                  Index j) {
    constexpr Rounding rounding = Strip ? unfused : shape.tile;
    // Held apart from `call`, which the stores to C might otherwise seem to change.
    const W beta = W::splat(call.beta);
    const bool reads_c = call.beta != 0;
    T* const corner = &call.c(at.first, j);
    const Index ldc = call.c.ld();
    auto to = [&](int c, int r) VORN_INLINE_LAMBDA { return corner + offset<Tall>(at, r) + c * ldc; };
    if constexpr (overlap == Overlap::none) {
      unrolled<Cols>([&](int c) VORN_INLINE_LAMBDA {
        unrolled<Tall>([&](int r) VORN_INLINE_LAMBDA {
          add_product<rounding>(sums[c][r], reads_c ? W::load(to(c, r)) : W::zero(), beta).store(to(c, r));
        });
      });
      return;
    }
    // Vectors that overlap each other make the rows that they share alike, so that the later stores write
    // what the earlier did.
    constexpr bool keeps = overlap == Overlap::before;
    std::array<decltype(W::zero().raw < W::zero().raw), Tall> fresh{};
    if constexpr (keeps)
      unrolled<Tall>([&](int r) VORN_INLINE_LAMBDA {
        fresh[r] = W::generate([&](int lane) { return offset<Tall>(at, r) + lane; }).raw >= T(at.done);
      });
    unrolled<Cols>([&](int c) VORN_INLINE_LAMBDA {
      std::array<W, Tall> old;
      unrolled<Tall>([&](int r)
                         VORN_INLINE_LAMBDA { old[r] = reads_c || keeps ? W::load(to(c, r)) : W::zero(); });
      unrolled<Tall>([&](int r) VORN_INLINE_LAMBDA {
        W made = add_product<rounding>(sums[c][r], reads_c ? old[r] : W::zero(), beta);
        if constexpr (keeps) made = {fresh[r] ? made.raw : old[r].raw};
        made.store(to(c, r));
      });
    });
  }
};

}  // namespace

template <Real T, class Isa, KernelShape shape>
void multiply_in_place(const InPlaceCall<T>& call) {
  InPlace<T, shape>::multiply(call);
}
// Only the fused instruction sets build this file.
#if defined(__FMA__) || defined(__FMA4__)
template void multiply_in_place<float, Target, sgemm_kernel_fused>(const InPlaceCall<float>&);
template void multiply_in_place<double, Target, dgemm_kernel_fused>(const InPlaceCall<double>&);
#endif

}  // namespace vorn::blas::real_gemm
