// ZGEMM's narrow path: blocks, chunks of columns, panels of rows, and chunks of the depth.

#include "blas/gemm/tuning.h"
#include "blas/gemm/zgemm/direct_kernel.h"
#include "blas/gemm/zgemm/pack.h"
#include "blas/gemm/zgemm/panel_kernel.h"
#include "blas/gemm/zgemm/paths.h"
#include "blas/gemm/zgemm/thin_kernel.h"
#include "frame/checked.h"
#include "frame/isa.h"

namespace vorn::blas::zgemm {
namespace {

constexpr Index shortest_panel = 4;

bool reads_b_in_place(const Product& p) { return p.b.op == Op::none && p.alpha == 1.0; }

bool takes_direct(const Product& p) {
  const Extent size = extent_of(p);
  const bool transposed = p.a.is_transposed(), conjugated_b = p.b.op == Op::adjoint;
  return zgemm::takes_direct(size, transposed, conjugated_b) ||
         (!(p.beta == 0.0) && takes_direct_reading_c(size, transposed, conjugated_b));
}

/// The near-equal chunks of the depth, of at most `panel_depth` steps.
Index depth_chunk(Index k) { return ceil_div(k, ceil_div(k, panel_depth)); }

/// The width of near-equal chunks of `n` columns, `step` at most. The first column of each rounds in its own
/// way.
Index chunk_width(Index n, Index step) {
  if (n <= step) return n;
  return n % step == 0 ? step : n / (n / step + 1) + 1;
}

/// The height of the next panel when `left` rows remain. It never leaves 1 to 3 rows over. A last panel of 9
/// to 11 rows goes as one, in three registers of split rows, rather than as two at 256 bits.
Index panel_height(Index left) {
  if (left >= 9 && left < panel_rows) return left;
  for (Index height : {panel_rows, Index{8}, Index{7}, Index{6}, Index{5}})
    if (left == height || left >= height + shortest_panel) return height;
  return min(left, shortest_panel);
}

/// alpha·op(B) for one chunk of columns, as the kernel reads it.
struct ScaledB {
  Matrix<const Complex64> first;  ///< B itself, or the first packed tile
  Index depth_stride;             ///< from one tile to the next, for each step of the depth

  Matrix<const Complex64> operator()(Range depth) const {
    return {first.data() + depth.first * depth_stride, depth.size(), first.cols(), first.ld()};
  }
};

/// C += op(A)·B for the 1 to 3 rows of a block that is too short for a panel.
void leftover_mul(const Operand<Complex64>& a, const Operand<Complex64>& b, Matrix<Complex64> c) {
  for (Index j = 0; j < c.cols(); ++j)
    for (Index i = 0; i < c.rows(); ++i) {
      Complex64 sum = c(i, j);
      for (Index k = 0; k < b.rows(); ++k) sum += a(i, k) * b(k, j);
      c(i, j) = sum;
    }
}

/// The buffers of one block, on cache lines: a packed panel of A, the partial sums of a panel of C if they
/// wait apart from C, and a packed chunk of B if B is not read where it lies.
class BlockBuffers {
 public:
  static constexpr Index panel_elements = panel_depth * Index{sizeof(SplitStep)} / Index{sizeof(Complex64)};
  static constexpr Index sums_elements = panel_rows * widest_narrow_step;

  BlockBuffers(Work work, bool buffered, Index b_elements)
      : buffered_(buffered), memory_(work, panel_elements + (buffered ? sums_elements : 0) + b_elements) {}

  explicit operator bool() const { return bool(memory_); }
  std::span<Complex64> stack() { return memory_.stack(); }
  SplitStep* panel() const { return reinterpret_cast<SplitStep*>(memory_.data()); }
  Complex64* sums() const { return buffered_ ? memory_.data() + panel_elements : nullptr; }
  Complex64* b() const { return memory_.data() + panel_elements + (buffered_ ? sums_elements : 0); }

 private:
  bool buffered_;
  Scratch memory_;
};

/// C += op(A)·B on the panel `rows`, a `chunk` of the depth at a time.
void macro_kernel(const Plan& plan, const Operand<Complex64>& a, const ScaledB& b, Matrix<Complex64> c,
                  Range rows, Index chunk, const BlockBuffers& buffers) {
  auto kernel = plan.narrow;
  SplitStep* panel = buffers.panel();

  Matrix<Complex64> target = c(rows, all), sums = target;
  Matrix<Complex64> partial =
      buffers.sums() != nullptr ? Matrix{buffers.sums(), rows.size(), c.cols(), panel_rows} : target;
  Range next_rows{rows.end, min(rows.end + panel_rows, c.rows())};
  for (auto [depth, rest] : blocks(a.cols(), chunk)) {
    auto ahead = rest.empty() ? a(next_rows, Range{0, chunk})
                              : a(rows, Range{rest.first, min(rest.first + chunk, rest.end)});
    Matrix<Complex64> out = rest.empty() ? target : partial;
    kernel({.b = b(depth),
            .c_in = sums,
            .c_out = out,
            .ahead = ahead.stored,
            .sums_apart = sums.data() != target.data(),
            .sums_apart_out = out.data() != target.data()},
           a(rows, depth), panel);
    sums = out;
  }
}

/// C = beta·C + op(A)·B on a panel of C where it lies, as much of the depth at a time as a packed copy of A
/// holds; the first pass applies beta as it reads C.
void panel_in_c(const Operand<Complex64>& a, const Operand<Complex64>& b, Complex64 beta,
                Matrix<Complex64> c) {
  alignas(cache_line_bytes) SplitStep panel[panel_depth_in_c];
  for (auto [depth, rest] : blocks(a.cols(), panel_depth_in_c))
    with_unfused_isa([&]<class Isa>(Isa) {
      multiply_in_c<Isa>({a(all, depth), b(depth, all), c, depth.first == 0 ? beta : Complex64{1}}, panel);
    });
}

/// `large_block` in `room` alone, with its sums: a chunk of columns goes in pieces, each with B packed for
/// one chunk of the depth, and each piece but the first led by the chunk's first column, which gathers the
/// panel and rounds in its own way, into a copy that is dropped.
void large_in_pieces(const Plan& plan, const Product& p, Index chunk, Index width,
                     std::span<Complex64> room) {
  auto kernel = plan.narrow;
  auto* panel = reinterpret_cast<SplitStep*>(room.data());
  Index lines = (std::ssize(room) - BlockBuffers::panel_elements) / (chunk + panel_rows);
  Index most = min(width, lines - 1);
  Complex64* b = room.data() + BlockBuffers::panel_elements;
  Complex64* sums = b + chunk * lines;

  for (auto [cols, right] : blocks(p.n(), width))
    for (Range rows{}; rows.end < p.m();) {
      rows = {rows.end, rows.end + panel_height(p.m() - rows.end)};
      scale_c(p.beta, p.c(rows, cols));
      for (auto [depth, deeper] : blocks(p.k(), chunk))
        for (auto [piece, rest] : blocks(cols, most)) {
          Index lead = piece.first == cols.first ? 0 : 1;
          pack_b(p.alpha, p.b(depth, {cols.first, cols.first + lead}), chunk, 1, b);
          pack_b(p.alpha, p.b(depth, piece), chunk, piece.size(), b + lead * chunk);
          Matrix<const Complex64> packed{b, depth.size(), lead + piece.size(), chunk};
          Range own{lead, lead + piece.size()};
          if (rows.size() < shortest_panel) {
            leftover_mul(p.a(rows, depth), packed(all, own), p.c(rows, piece));
            continue;
          }
          Matrix<Complex64> c{sums, rows.size(), lead + piece.size(), rows.size()};
          copy(p.c(rows, {piece.first - lead, piece.end}), c);
          kernel({.b = packed, .c_in = c, .c_out = c}, p.a(rows, depth), panel);
          copy(c(all, own), p.c(rows, piece));
        }
    }
}

/// From this depth and count of columns a thin chunk's alpha·op(B) is scaled in registers, and below them an
/// element at a time, each product in 18 instructions. Scaled in registers, products of depth one and two ran
/// at 0.86–0.89 of their speed with fewer instructions, and so did those of fewer columns, where the kernel
/// reads B at once after the stores: `ZHEMM('L','L', 4,5, ...)` took 92 ns against 72, but `('L','U', 4,53,
/// ...)` 316 against 357.
struct LeastScaled {
  Index depth, cols;
};
constexpr LeastScaled least_scaled_in_registers{3, 12};

/// A depth of a few steps, in one chunk: each chunk of columns in one call that scales C as it goes, with B
/// read where it lies if the panels would, else packed as they pack it, and A read where it lies.
void narrow_thin(const Product& p, Index width) {
  Complex64 packed[thin_depth * widest_narrow_step];
  const Index depth = p.k();
  const Matrix<const Complex64> from = p.b.stored;
  for (auto [cols, right] : blocks(p.n(), width)) {
    NarrowThinSlice slice{
        .a = p.a, .b = packed, .b_ld = depth, .depth = depth, .beta = p.beta, .c = p.c(all, cols)};
    if (reads_b_in_place(p)) {
      slice.b = &from(0, cols.first);
      slice.b_ld = from.ld();
    } else if (!(p.alpha == 1.0) && depth >= least_scaled_in_registers.depth &&
               cols.size() >= least_scaled_in_registers.cols) {
      // In registers, as `pack_b` scales B.
      with_unfused_isa([&]<class Isa>(Isa) {
        scale_into<Isa>(p.alpha, p.b(all, cols), Matrix<Complex64>{packed, depth, cols.size(), depth});
      });
    } else {
      // Step k of column j lies at first[k·down + j·across], whatever B's operation: tested for each
      // element, that operation kept each product scalar and took half as long again.
      const bool transposed = p.b.is_transposed();
      const Index down = transposed ? from.ld() : 1, across = transposed ? 1 : from.ld();
      const Complex64* first = from.data() + cols.first * across;
      Scaling{p.alpha, p.b.op == Op::adjoint}.specialise([&](auto scaled) {
        for (Index j = 0; j < cols.size(); ++j)
          for (Index k = 0; k < depth; ++k) packed[j * depth + k] = scaled(first[k * down + j * across]);
      });
    }
    with_unfused_isa([&]<class Isa>(Isa) { narrow_thin_kernel<Isa>(slice); });
  }
}

void direct(const NarrowDirectSlice& slice) {
  with_unfused_isa([&]<class Isa>(Isa) { narrow_direct_kernel<Isa>(slice); });
}

/// Each chunk of columns on C where it lies, with B read where it lies: alpha is one.
void direct_in_place(const Product& p, Index width) {
  for (auto [cols, right] : blocks(p.n(), width))
    direct({.a = p.a, .b = p.b(all, cols), .beta = p.beta, .c = p.c(all, cols)});
}

/// The products whose kernel on C where it lies forms alpha·B itself, as `scaled_direct_one_chunk` says: of
/// 5 to 8 rows over at most 8 steps, as the symmetric products from the left of orders 5 and 6 come to.
/// Nine rows, which read each column of B in two or three blocks of rows, took 1.02–1.19 times as long so
/// (`ZHEMM('L','U', 9,10, (0.6,0.8), ..., 1.0, C,9)` 273 ns against 230), four rows ran at 0.91–1.0 of their
/// speed, and deeper products gained nothing (`ZGEMM('N','N', 5..6,n,9..32, ...)` 0.98–1.01).
constexpr Range rows_scaled_in_kernel{5, 9};

bool scales_in_kernel(const Product& p) {
  return p.a.op == Op::none && p.b.op == Op::none && p.beta == 1.0 && rows_scaled_in_kernel.contains(p.m()) &&
         p.k() <= most_scaled_depth;
}

/// Each chunk of columns on C where it lies, B read where it lies if alpha is one, else packed into `packed`
/// a chunk of the depth at a time.
void large_direct(const Product& p, Index chunk, Index width, Complex64* packed) {
  if (p.alpha == 1.0) return direct_in_place(p, width);
  for (auto [cols, right] : blocks(p.n(), width)) {
    // A depth of one chunk is one tile of `pack_b`'s, without its walk of tiles.
    if (p.k() <= chunk) {
      const Matrix<Complex64> to{packed, p.k(), cols.size(), chunk};
      with_unfused_isa([&]<class Isa>(Isa) { scale_into<Isa>(p.alpha, p.b(all, cols), to); });
    } else {
      pack_b(p.alpha, p.b(all, cols), chunk, width, packed);
    }
    for (auto [depth, rest] : blocks(p.k(), chunk))
      direct({.a = p.a(all, depth),
              .b = Matrix<const Complex64>{packed + depth.first * width, depth.size(), cols.size(), chunk},
              .beta = depth.first == 0 ? p.beta : Complex64{1},
              .c = p.c(all, cols)});
  }
}

/// Each chunk of columns in panels that hold their sums in C, with B read where it lies, whatever its
/// operation, if alpha is one, else alpha·op(B) packed at `packed` down each column through the whole depth.
/// Apart, so that the calls that go elsewhere save no more registers for it.
[[gnu::noinline]] void panels_in_c(const Product& p, Index width, Complex64* packed) {
  for (auto [cols, right] : blocks(p.n(), width)) {
    Operand<Complex64> b = p.b(all, cols);
    if (!(p.alpha == 1.0)) {
      // One tile of `pack_b`'s, without its walk of tiles.
      const Matrix<Complex64> to{packed, p.k(), cols.size(), p.k()};
      with_unfused_isa([&]<class Isa>(Isa) { scale_into<Isa>(p.alpha, b, to); });
      b = Matrix<const Complex64>(to);
    }
    for (Range rows{}; rows.end < p.m();) {
      rows = {rows.end, rows.end + panel_height(p.m() - rows.end)};
      if (rows.size() >= shortest_panel) {
        panel_in_c(p.a(rows, all), b, p.beta, p.c(rows, cols));
      } else {
        scale_c(p.beta, p.c(rows, cols));
        leftover_mul(p.a(rows, all), b, p.c(rows, cols));
      }
    }
  }
}

/// The most elements of alpha·op(B) that a product scaled on C where it lies packs on the stack, without a
/// plan or buffers: below order 32, alpha·B of the chunks of 32 columns of class 1.
constexpr Index most_scaled_in_place = 1024;

/// `large_direct` over a depth of one chunk, alpha·op(B) packed at `packed` with the depth as its leading
/// dimension: each chunk of columns scaled and then made on C where it lies, with the instruction set chosen
/// once for them all. With beta one, the kernel scales a B as it lies beside an A as it lies itself, a few
/// columns at a time as it reaches them, with no pass of its own: `ZHEMM('L','L', 5,37, (0.6,0.8), ...)`
/// runs 6,348 instructions a call in the kernel where the pass and the kernel ran 6,589, and calls of orders
/// 5 and 6 so took 0.92–0.95 of the time. With another beta, whose products fill the kernel's steps, orders 5
/// and 6 took 1.02–1.05 times as long so.
void scaled_direct_one_chunk(const Product& p, Index width, Complex64* packed) {
  with_unfused_isa([&]<class Isa>(Isa) {
    if (scales_in_kernel(p)) {
      for (auto [cols, right] : blocks(p.n(), width))
        narrow_direct_kernel<Isa>(
            {.a = p.a, .b = p.b(all, cols), .beta = p.beta, .c = p.c(all, cols), .alpha = p.alpha});
      return;
    }
    for (auto [cols, right] : blocks(p.n(), width)) {
      const Matrix<Complex64> to{packed, p.k(), cols.size(), p.k()};
      scale_into<Isa>(p.alpha, p.b(all, cols), to);
      narrow_direct_kernel<Isa>(
          {.a = p.a, .b = Matrix<const Complex64>(to), .beta = p.beta, .c = p.c(all, cols)});
    }
  });
}

/// `panels_in_c` or `large_direct` with alpha·op(B) packed on the stack, as `large_block` makes them: false,
/// and nothing done, where it would pack more than `most_scaled_in_place` elements. A depth of one chunk is
/// its own chunk, found without a division.
[[gnu::noinline]] bool scaled_in_place(const Product& p, Index width) {
  const bool direct = takes_direct(p), one_chunk = p.k() <= panel_depth;
  const Index depth = direct && !one_chunk ? round_up(p.k(), depth_chunk(p.k())) : p.k();
  if (depth * width > most_scaled_in_place) return false;
  alignas(cache_line_bytes) Complex64 packed[most_scaled_in_place];
  if (!direct) {
    panels_in_c(p, width, packed);
  } else if (one_chunk) {
    scaled_direct_one_chunk(p, width, packed);
  } else {
    large_direct(p, depth_chunk(p.k()), width, packed);
  }
  return true;
}

void large_block(const Plan& plan, const Product& p, Work work) {
  Index chunk = depth_chunk(p.k()), width = chunk_width(p.n(), plan.units.n);
  if (p.k() <= thin_depth && p.m() >= shortest_panel) return narrow_thin(p, width);
  bool in_place = reads_b_in_place(p);
  if (p.alpha == 1.0 && takes_direct(p)) return direct_in_place(p, width);
  // Where C holds the sums between the chunks of the depth, a panel goes through as much of the depth at once
  // as its packed copy holds, with B read where it lies, whatever its operation, if alpha is one, else packed
  // down each column through the whole depth.
  const bool in_c = !plan.buffered;
  BlockBuffers buffers(work, plan.buffered,
                       (in_c ? p.alpha == 1.0 : in_place) ? 0 : round_up(p.k(), chunk) * width);
  if (!buffers) return large_in_pieces(plan, p, chunk, width, buffers.stack());
  if (takes_direct(p)) return large_direct(p, chunk, width, buffers.b());
  if (in_c) return panels_in_c(p, width, buffers.b());

  for (auto [cols, right] : blocks(p.n(), width)) {
    ScaledB b{p.b(all, cols).stored, 1};
    if (!in_place) {
      pack_b(p.alpha, p.b(all, cols), chunk, width, buffers.b());
      b = {{buffers.b(), chunk, cols.size()}, width};
    }
    Matrix<Complex64> c = p.c(all, cols);
    for (Range rows{}; rows.end < p.m();) {
      rows = {rows.end, rows.end + panel_height(p.m() - rows.end)};
      scale_c(p.beta, c(rows, all));
      if (rows.size() >= shortest_panel) {
        macro_kernel(plan, p.a, b, c, rows, chunk, buffers);
      } else {
        for (auto [depth, rest] : blocks(p.k(), chunk))
          leftover_mul(p.a(rows, depth), b(depth), c(rows, all));
      }
    }
  }
}

}  // namespace

bool large_in_place(const Engine& engine, const Product& p) {
  if (p.m() > narrow_caps.m || p.k() > narrow_caps.k) return false;
  Index width = chunk_width(p.n(), engine.medium->narrow_step);
  if (p.k() <= thin_depth) {
    narrow_thin(p, width);
  } else if (p.k() >= narrow_long_depth) {
    return false;
  } else if (!(p.alpha == 1.0)) {
    return scaled_in_place(p, width);
  } else if (takes_direct(p)) {
    direct_in_place(p, width);
  } else {
    panels_in_c(p, width, nullptr);
  }
  return true;
}

namespace {

/// `panels_from_triangle` beyond three panels: each is packed whole and made in turn, a pass of
/// `panel_in_c`'s through the depth at a time, beside the one chunk of columns that takes them all, so that
/// each is packed once. The pack is the one of the three at once, through the whole depth, and this frame is
/// apart from theirs: with a pack that began at any step and this code in that frame, `ZSYMM('L','U', 19,5,
/// ...)`, which packs its panels at once, took 405 ns against 360 with the same instructions.
[[gnu::noinline]] void panels_from_triangle_in_turn(const Product& p, const Triangle& square) {
  alignas(cache_line_bytes) SplitStep panel[most_from_triangle_in_turn];
  alignas(cache_line_bytes) Complex64 packed[most_scaled_in_place];
  const bool scaled = !(p.alpha == 1.0);
  with_unfused_isa([&]<class Isa>(Isa) {
    const Matrix<Complex64> to{packed, p.k(), p.n(), p.k()};
    if (scaled) scale_into<Isa>(p.alpha, p.b, to);
    const Operand<Complex64> b = scaled ? Operand<Complex64>(to) : p.b;
    for (Range rows{}; rows.end < p.m();) {
      rows = {rows.end, rows.end + panel_height(p.m() - rows.end)};
      pack_panel_from_triangle<Isa>(square, rows, p.k(), panel);
      for (auto [depth, rest] : blocks(p.k(), panel_depth_in_c))
        multiply_packed_in_c<Isa>(
            {p.a(rows, depth), b(depth, all), p.c(rows, all), depth.first == 0 ? p.beta : Complex64{1}},
            panel + depth.first);
    }
  });
}

}  // namespace

bool panels_from_triangle(const Engine& engine, const Product& p, const Triangle& square) {
  if (p.b.op != Op::none) return false;
  const Index width = chunk_width(p.n(), engine.medium->narrow_step);
  const bool scaled = !(p.alpha == 1.0);
  if (scaled && p.k() * width > most_scaled_in_place) return false;
  if (p.m() > most_from_triangle || p.k() > most_from_triangle) {
    if (width < p.n()) return false;
    panels_from_triangle_in_turn(p, square);
    return true;
  }
  alignas(cache_line_bytes) SplitStep panels[most_from_triangle * 3];
  alignas(cache_line_bytes) Complex64 packed[most_scaled_in_place];
  with_unfused_isa([&]<class Isa>(Isa) {
    auto each_panel = [&](auto body) {
      SplitStep* panel = panels;
      for (Range rows{}; rows.end < p.m(); panel += p.k()) {
        rows = {rows.end, rows.end + panel_height(p.m() - rows.end)};
        body(rows, panel);
      }
    };
    each_panel(
        [&](Range rows, SplitStep* panel) { pack_panel_from_triangle<Isa>(square, rows, p.k(), panel); });
    // The chunk's product is built once and its panels set in place: a B built before it and copied in
    // would be read back whole before its stores, made in pieces, reached the cache.
    for (auto [cols, right] : blocks(p.n(), width)) {
      const Matrix<Complex64> to{packed, p.k(), cols.size(), p.k()};
      if (scaled) scale_into<Isa>(p.alpha, p.b(all, cols), to);
      PanelInC product{.a = p.a,
                       .b = scaled ? Operand<Complex64>(to) : p.b(all, cols),
                       .c = p.c(all, cols),
                       .beta = p.beta};
      each_panel([&](Range rows, SplitStep* panel) {
        product.a = p.a(rows, all);
        product.c = p.c(rows, cols);
        multiply_packed_in_c<Isa>(product, panel);
      });
    }
  });
  return true;
}

void large_front(const Plan& plan, const Product& p, Work work) {
  for_each_block(p, block_size(extent_of(p), plan.caps, plan.units),
                 [&](const Product& block) { large_block(plan, block, work); });
}

}  // namespace vorn::blas::zgemm
