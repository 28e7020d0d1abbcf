// The blocked path: packs the operands and runs a kernel over the panels.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <array>

#include "blas/gemm/gemm.h"
#include "blas/gemm/paths.h"
#include "frame/alignment.h"
#include "frame/isa.h"
#include "frame/processor.h"
#include "frame/threads.h"

namespace vorn::blas::real_gemm {
namespace {

/// Whether the kernel packs the B of `block` itself, as it goes.
template <Real T>
bool kernel_packs_b(const Plan& plan, const Product<T>& block) {
  return plan.kernel_packs_b && !block.b.is_transposed();
}

/// B is packed during the first chunk of rows, and kept if there are more.
template <Real T>
void keeping_packed_b(const Engine<T>& engine, const Plan& plan, const Product<T>& block,
                      Buffers<T> buffers) {
  const PackedKernel<T>& kernel = engine.packed;
  const Extent chunk = plan.chunk;
  for (Range rows : chunks(block.m(), chunk.m)) {
    Product<T> p = block.block(rows, {0, block.n()});
    auto [a, b, tile_buffer] = buffers;
    for (Range steps : chunks(p.k(), chunk.k)) {
      if (rows.first == 0) kernel.pack_b(p.alpha, transpose_of(p.b(steps, all)), b);
      kernel.pack_a(1, p.a(all, steps), a);
      kernel.multiply(kernel_call(p, steps, chunk, {a, b, tile_buffer}));
      if (block.m() > chunk.m) b += packed_b_spacing<T>(kernel.shape, p.n(), steps.size());
    }
  }
}

/// A is packed during the first chunk of columns, and kept if there are more.
template <Real T>
void keeping_packed_a(const Engine<T>& engine, const Plan& plan, const Product<T>& block,
                      Buffers<T> buffers) {
  const PackedKernel<T>& kernel = engine.packed;
  const Extent chunk = plan.chunk;
  const bool packs_b = kernel_packs_b(plan, block);
  Index height = min(chunk.m, round_down(block.m(), kernel.shape.rows));

  for (Range cols : chunks(block.n(), chunk.n, plan.balanced_cols)) {
    auto [a, b, tile_buffer] = buffers;
    for (Range steps : chunks(block.k(), chunk.k, plan.balanced)) {
      if (cols.first == 0) kernel.pack_a(block.alpha, block.a(all, steps), a);
      if (!packs_b) kernel.pack_b(1, transpose_of(block.b(steps, cols)), b);
      for (auto [rows, rest] : blocks(block.m(), height)) {
        KernelCall<T> call = kernel_call(block.block(rows, cols), steps, chunk,
                                         {a + rows.first * steps.size(), b, tile_buffer});
        if (call.mode != Mode::direct) call.tile_buffer += rows.first * cols.size();
        if (packs_b && rows.first == 0) call.unpacked_b = block.b.stored(steps, cols);
        kernel.multiply(call);
      }
      if (block.n() > chunk.n) a += kernel.shape.a_format().step_size(block.m()) * steps.size();
    }
  }
}

/// The sums of the calls of the blocked path that take `q`, with all the depth of its block, made piece by
/// piece of its C. Under these kernels an element's sum depends on the chunks of the depth, on its column's
/// place among the whole panels and the leftovers of the call, and, for a staggering kernel, on whether the
/// call's rows make whole panels and whether the call packs B itself. The pieces keep all of these: their
/// columns are whole panels of the call's or its leftovers, their rows make whole panels where the call's do
/// (else they come one at a time), and they pack B themselves where the call does.
template <Real T>
class Pieces {
 public:
  Pieces(const Engine<T>& engine, Extent chunk, std::span<T> room)
      : kernel_(engine.packed), chunk_(chunk), room_(room) {}

  /// The room that a piece of `rows` rows and one panel of columns takes, with its alignment.
  static Index room_for(const KernelShape& shape, Extent chunk, Index depth, Index rows) {
    Index steps = min(chunk.k, depth), cols = shape.cols;
    // Leftover columns may take more room than a panel, as runs that hold more copies.
    Index b = max(shape.b_format().step_size(cols), shape.b_format().step_size(cols - 1)) * steps;
    Index a = shape.a_format().step_size(rows) * steps;
    Index tiles = uses_tile_buffer(depth, chunk.k) ? rows * cols : 0;
    return round_up(a, cache_line<T>) + round_up(b, cache_line<T>) + round_up(tiles, cache_line<T>);
  }

  /// `alpha_in_a` says which operand the path packs with alpha; `packs_b` that the kernel packs B.
  void run(const Product<T>& q, bool balanced, bool alpha_in_a, bool packs_b) const {
    const KernelShape& shape = kernel_.shape;
    Index height = shape.rows;
    while (room_for(shape, chunk_, q.k(), height + shape.rows) <= std::ssize(room_)) height += shape.rows;
    if (shape.staggered && q.m() % shape.rows != 0) height = 1;

    Index whole = round_down(q.n(), shape.cols);
    auto run_cols = [&](Range cols) {
      for (auto [rows, below] : blocks(q.m(), height))
        run_piece(q.block(rows, cols), balanced, alpha_in_a, packs_b);
    };
    for (auto [cols, right] : blocks(whole, shape.cols)) run_cols(cols);
    if (whole < q.n()) run_cols({whole, q.n()});
  }

 private:
  void run_piece(const Product<T>& piece, bool balanced, bool alpha_in_a, bool packs_b) const {
    const KernelShape& shape = kernel_.shape;
    Index steps_most = min(chunk_.k, piece.k());
    T* a = room_.data();
    T* b = a + round_up(shape.a_format().step_size(piece.m()) * steps_most, cache_line<T>);
    T* tiles = b + round_up(shape.b_format().step_size(piece.n()) * steps_most, cache_line<T>);
    for (Range steps : chunks(piece.k(), chunk_.k, balanced)) {
      kernel_.pack_a(alpha_in_a ? piece.alpha : 1, piece.a(all, steps), a);
      if (!packs_b) kernel_.pack_b(alpha_in_a ? 1 : piece.alpha, transpose_of(piece.b(steps, all)), b);
      KernelCall<T> call = kernel_call(piece, steps, chunk_, {a, b, tiles});
      if (packs_b) call.unpacked_b = piece.b.stored(steps, all);
      kernel_.multiply(call);
    }
  }

  const PackedKernel<T>& kernel_;
  Extent chunk_;
  std::span<T> room_;
};

/// Whether the fused path makes `block` in place: all its depth is one chunk, its rows one chunk, and its A
/// of at most `most_a_bytes`, by default small enough to stay in the first-level cache while the columns of B
/// pass by.
template <Real T>
bool made_in_place(const Engine<T>& engine, const Plan& plan, const Product<T>& block,
                   Index most_a_bytes = in_place_a_bytes) {
  return engine.packed.in_place != nullptr && block.k() <= plan.chunk.k && block.m() <= plan.chunk.m &&
         block.m() * block.k() * Index{sizeof(T)} <= most_a_bytes;
}

/// Steps `l` to `l + 16 / sizeof(T)` of the four lines from `x`, stored from `to` on as that many steps of
/// four adjacent values, `ld` apart: one vector is read down each line and the square they make is turned.
template <Real T>
[[gnu::always_inline]] inline void turn_square(const std::array<const T*, 4>& x, Index l, T* to, Index ld) {
  if constexpr (is_single<T>) {
    __m128 r0 = _mm_loadu_ps(x[0] + l), r1 = _mm_loadu_ps(x[1] + l);
    __m128 r2 = _mm_loadu_ps(x[2] + l), r3 = _mm_loadu_ps(x[3] + l);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(to, r0), _mm_storeu_ps(to + ld, r1);
    _mm_storeu_ps(to + 2 * ld, r2), _mm_storeu_ps(to + 3 * ld, r3);
  } else {
    __m128d r0 = _mm_loadu_pd(x[0] + l), r1 = _mm_loadu_pd(x[1] + l);
    __m128d r2 = _mm_loadu_pd(x[2] + l), r3 = _mm_loadu_pd(x[3] + l);
    _mm_storeu_pd(to, _mm_unpacklo_pd(r0, r1)), _mm_storeu_pd(to + 2, _mm_unpacklo_pd(r2, r3));
    _mm_storeu_pd(to + ld, _mm_unpackhi_pd(r0, r1)), _mm_storeu_pd(to + ld + 2, _mm_unpackhi_pd(r2, r3));
  }
}

/// The `k` steps of the four lines from `x`, each step stored from `to` on as four adjacent values, `ld`
/// apart.
template <Real T>
[[gnu::always_inline]] inline void turn_lines(const std::array<const T*, 4> x, Index k, T* to, Index ld) {
  constexpr Index square = 16 / sizeof(T);
  Index l = 0;
  for (; l + square <= k; l += square) turn_square(x, l, to + l * ld, ld);
  for (; l < k; ++l) {
    T* at = to + l * ld;
    at[0] = x[0][l], at[1] = x[1][l], at[2] = x[2][l], at[3] = x[3][l];
  }
}

/// A, whose transpose `turned` holds, copied into `copy` as a plain matrix whose columns lie `ld` apart. Row
/// i of A is column i of `turned`: four are read down side by side, a vector of steps at a time, and turned.
/// The last few rows make four as well where the copy's columns have room, the rows past A's repeating its
/// last, so that a vector read on past A's rows finds values of A. The caller knows the copy's view: one
/// returned through the stack was read back before its stores had gone, which cost `SGEMM('T','N', 45,14,1)`
/// a tenth of its time.
template <Real T>
[[gnu::noinline]] void transposed_copy(Matrix<const T> turned, T* copy, Index ld) {
  const Index m = turned.cols(), k = turned.rows();
  auto line = [&](Index i) { return &turned(0, i); };
  if (k == 1) {
    // One step is a gather along the stored row, and the rows that make the last four repeat its last value.
    gather(turned.data(), turned.ld(), m, copy);
    if (round_up(m, 4) <= ld) std::fill(copy + m, copy + round_up(m, 4), copy[m - 1]);
    return;
  }
  Index i = 0;
  for (; i + 4 <= m; i += 4) turn_lines<T>({line(i), line(i + 1), line(i + 2), line(i + 3)}, k, copy + i, ld);
  if (i < m && i + 4 <= ld) {
    auto last = [&](Index r) { return line(min(r, m - 1)); };
    turn_lines<T>({line(i), last(i + 1), last(i + 2), last(i + 3)}, k, copy + i, ld);
    i = m;
  }
  for (; i < m; ++i)
    for (Index l = 0; l < k; ++l) copy[i + l * ld] = turned(l, i);
}

/// The elements of a panel of alpha·B in place. Two thirds of the first-level cache: on one of 48 KB, panels
/// of 32 KB ran at 1.02 times the speed of 16 KB over 140 products of 4 to 64 rows (0.85 to 1.27); the copy
/// of a transposed B takes lines as long as a panel is wide.
template <Real T>
[[gnu::always_inline]] inline Index in_place_panel(const Processor& table) {
  return max(table.l1_bytes, in_place_a_bytes) * 2 / 3 / Index{sizeof(T)};
}

/// Runs `call` on the kernel in place of `kernel`, in panels of alpha·B as the first-level cache bounds them.
template <Real T>
[[gnu::always_inline]] inline void run_in_place(const PackedKernel<T>& kernel, InPlaceCall<T>& call,
                                                const Processor& table = processor()) {
  call.panel_size = in_place_panel<T>(table);
  kernel.in_place(call);
}

/// The sums of `keeping_packed_b` for such a block on `rows_of_a`, which holds op(A) as a plain matrix, and
/// where `a_to_ld`, as a copy whose columns may be read on to their leading dimension. Where alpha is not 1,
/// alpha·B is copied to `b`. Inline: a view passed to a call is stored in halves and read back whole, which
/// waits for both stores (`SGEMM('N','T', 25,14,1)` took 1.12 times as long so).
template <Real T>
[[gnu::always_inline]] inline void in_place_on(const Engine<T>& engine, const Product<T>& block,
                                               Matrix<const T> rows_of_a, bool a_to_ld, T* b) {
  const Operand<T> op_b = block.b;
  const bool turned = op_b.is_transposed();
  InPlaceCall<T> call{rows_of_a, op_b.stored.data(), 1, op_b.stored.ld(), block.beta, block.c};
  if (turned) std::swap(call.b_step, call.b_line);
  call.alpha = block.alpha;
  call.scaled = b;
  call.a_to_ld = a_to_ld;
  run_in_place(engine.packed, call);
}

/// The sums of `keeping_packed_b` for such a block. Only a transposed A is copied, and B only to take alpha;
/// the buffers for packed A and B hold these copies.
template <Real T>
void in_place(const Engine<T>& engine, const Product<T>& block, T* a, T* b) {
  Matrix<const T> rows_of_a = block.a.stored;
  // The copy's columns lie as far apart as a packed A's steps, for which the buffer is made, so that on a
  // buffer that begins on a cache line no vector of the kernel's straddles one: 63 by 8 by 34 ran 1.10 times
  // as fast with them 64 apart as 63.
  // A transposed A of one step whose rows lie side by side is a column as it is.
  const bool one_column = block.a.is_transposed() && block.k() == 1 && rows_of_a.ld() == 1;
  if (one_column) {
    rows_of_a = {rows_of_a.data(), block.m(), 1, block.m()};
  } else if (block.a.is_transposed()) {
    const Index ld = round_up(block.m(), Index{engine.packed.shape.rows});
    transposed_copy(rows_of_a, a, ld);
    rows_of_a = {a, block.m(), block.k(), ld};
  }
  in_place_on(engine, block, rows_of_a, block.a.is_transposed() && !one_column, b);
}

constexpr Extent clipped(Extent size, Extent bound) {
  return {min(size.m, bound.m), min(size.n, bound.n), min(size.k, bound.k)};
}

}  // namespace

template <Real T>
void gemm_blocked(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p, Buffers<T> buffers) {
  auto inner = engine.traits.fused ? keeping_packed_b<T> : keeping_packed_a<T>;
  for_each_block(p, cuts.block, [&](const Product<T>& block) {
    if (!engine.traits.least_block.within(extent_of(block))) {
      gemm_thin(engine.thin, block);
    } else if (made_in_place(engine, cuts.plan, block)) {
      in_place(engine, block, buffers[0], buffers[1]);
    } else {
      inner(engine, cuts.plan, block, buffers);
    }
  });
}
VORN_INSTANTIATE_REAL(gemm_blocked);

template <Real T>
InPlaceNeeds in_place_needs(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p,
                            Index most_a_bytes) {
  const Extent size = extent_of(p);
  if (!size.within(cuts.block) || !engine.traits.least_block.within(size) ||
      !made_in_place(engine, cuts.plan, p, most_a_bytes))
    return {};
  // A transposed A is copied with its columns a packed A's steps apart, and alpha·B a panel at a time, of at
  // most all its columns.
  return {.a = p.a.is_transposed() ? round_up(p.m(), Index{engine.packed.shape.rows}) * p.k() : 0,
          .b = p.alpha == T{1} ? 0 : p.n() * p.k()};
}
VORN_INSTANTIATE_REAL(in_place_needs);

template <Real T>
void gemm_in_place(const Engine<T>& engine, const Product<T>& p, T* a, T* b) {
  in_place(engine, p, a, b);
}
VORN_INSTANTIATE_REAL(gemm_in_place);

template <Real T>
Index least_room_for_pieces(const Engine<T>& engine, const Blocking& cuts) {
  return Pieces<T>::room_for(engine.packed.shape, cuts.plan.chunk, cuts.block.k, engine.packed.shape.rows);
}
VORN_INSTANTIATE_REAL(least_room_for_pieces);

template <Real T>
void gemm_blocked_in_pieces(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p,
                            std::span<T> room) {
  const PackedKernel<T>& kernel = engine.packed;
  const Extent chunk = cuts.plan.chunk;
  const Pieces<T> pieces(engine, chunk, room);
  // The calls of `keeping_packed_b` and `keeping_packed_a`, block by block.
  for_each_block(p, cuts.block, [&](const Product<T>& block) {
    if (!engine.traits.least_block.within(extent_of(block))) return gemm_thin(engine.thin, block);
    if (engine.traits.fused) return pieces.run(block, true, false, false);
    bool packs_b = kernel_packs_b(cuts.plan, block);
    Index height = min(chunk.m, round_down(block.m(), kernel.shape.rows));
    for (Range cols : chunks(block.n(), chunk.n))
      for (auto [rows, below] : blocks(block.m(), height))
        pieces.run(block.block(rows, cols), cuts.plan.balanced, true, packs_b && rows.first == 0);
  });
}
VORN_INSTANTIATE_REAL(gemm_blocked_in_pieces);

/// The loops of `keeping_packed_b`, where B is packed already but for its leftover columns, which are packed
/// chunk by chunk into the buffer for B.
template <Real T>
void gemm_on_packed_b(const Engine<T>& engine, Extent chunk, const Product<T>& p, T* packed_b, Laid laid,
                      Buffers<T> buffers) {
  const PackedKernel<T>& kernel = engine.packed;
  auto [a, runs, tile_buffer] = buffers;
  Range panels{0, round_down(p.n(), kernel.shape.cols)}, leftovers{panels.end, p.n()};
  for (Range rows : chunks(p.m(), chunk.m)) {
    Product<T> block = p.block(rows, {0, p.n()});
    for (Range steps : chunks(block.k(), chunk.k)) {
      kernel.pack_a(1, block.a(all, steps), a);
      KernelCall<T> call = kernel_call(block, steps, chunk, {a, packed_b, tile_buffer});
      if (!panels.empty()) {
        KernelCall<T> whole = call;
        whole.c = call.c(all, panels);
        whole.b_laid = {laid.first + steps.first, laid.depth};
        kernel.multiply(whole);
      }
      if (!leftovers.empty()) {
        kernel.pack_b(p.alpha, transpose_of(block.b(steps, leftovers)), runs);
        KernelCall<T> rest = call;
        rest.b = runs;
        rest.c = call.c(all, leftovers);
        rest.tile_buffer += panels.end * block.m();
        kernel.multiply(rest);
      }
    }
  }
}
VORN_INSTANTIATE_REAL(gemm_on_packed_b);

/// The loops of `keeping_packed_b`, where A is packed already. Its chunks of rows are not balanced, so that
/// each begins with a panel of packed A; the bits do not depend on them.
template <Real T>
void gemm_on_packed_a(const Engine<T>& engine, Extent chunk, const Product<T>& p, const T* packed_a,
                      Laid laid, Buffers<T> buffers) {
  const PackedKernel<T>& kernel = engine.packed;
  auto [unused, b, tile_buffer] = buffers;
  for (Range rows : chunks(p.m(), chunk.m, false)) {
    Product<T> block = p.block(rows, {0, p.n()});
    T* next_b = b;
    for (Range steps : chunks(block.k(), chunk.k)) {
      if (rows.first == 0) kernel.pack_b(p.alpha, transpose_of(block.b(steps, all)), next_b);
      KernelCall<T> call = kernel_call(block, steps, chunk, {nullptr, next_b, tile_buffer});
      call.a = packed_a + rows.first * kernel.shape.a_copies * laid.depth;
      call.a_laid = {laid.first + steps.first, laid.depth};
      kernel.multiply(call);
      next_b += packed_b_spacing<T>(kernel.shape, p.n(), steps.size());
    }
  }
}
VORN_INSTANTIATE_REAL(gemm_on_packed_a);

template <Real T>
void gemm_blocked_columns(const Engine<T>& engine, Extent chunk, const Product<T>& p, ThreadGrid grid,
                          Buffers<T> buffers) {
  const PackedKernel<T>& kernel = engine.packed;
  auto [a, b, tile_buffer] = buffers;
  Range steps{0, p.k()};
  kernel.pack_a(1, p.a(all, steps), a);
  for (Index rank = 0; rank < grid.cols; ++rank) {
    Product<T> part = p.block({0, p.m()}, grid.block(rank, p.m(), p.n()).cols);
    kernel.pack_b(part.alpha, transpose_of(part.b(steps, all)), b);
    kernel.multiply(kernel_call(part, steps, chunk, {a, b, tile_buffer}));
  }
}
VORN_INSTANTIATE_REAL(gemm_blocked_columns);

template <Real T>
BufferSizes blocked_needs(const Engine<T>& engine, const Blocking& cuts, Extent size) {
  const KernelShape& shape = engine.packed.shape;
  Extent block = cuts.block, chunk = clipped(block, cuts.plan.chunk);
  bool carries = uses_tile_buffer(block.k, chunk.k);
  if (!engine.traits.fused)
    return {shape.a_format().step_size(block.m) * (block.n > chunk.n ? block.k : chunk.k),
            shape.b_format().step_size(chunk.n) * chunk.k, carries ? block.m * chunk.n : 0};

  // The last block of columns may take more room than the others, because its runs hold more copies.
  Index spacing = max(packed_b_spacing<T>(shape, block.n, chunk.k),
                      packed_b_spacing<T>(shape, size.n % block.n, chunk.k));
  return {shape.a_format().step_size(chunk.m) * chunk.k,
          spacing * (block.m > chunk.m ? ceil_div(block.k, chunk.k) : 1), carries ? chunk.m * block.n : 0};
}
VORN_INSTANTIATE_REAL(blocked_needs);

template <Real T>
BufferSizes blocked_allowance(const Engine<T>& engine, const Blocking& cuts, Extent size) {
  auto [m, n, k] = clipped(size, cuts.caps);
  auto [mb, nb, kb] = cuts.plan.chunk;
  const Allowance& allowance = tuning<T>.allowance;
  BufferSizes sizes;
  if (engine.traits.fused) {
    Index depth_chunks = k / kb + allowance.extra_depth_chunks;
    sizes = {allowance.a_chunks * mb * kb * cuts.plan.bufmult,
             kb * engine.packed.shape.b_format().step_size(n) * depth_chunks, mb * n};
  } else {
    Index rows = next_multiple(m, mb);
    sizes = {rows * next_multiple(k, kb), allowance.b_chunks * nb * kb * cuts.plan.bufmult, rows * nb};
  }

  // The margin is the second-level cache, and may be too little where none is reported.
  BufferSizes needs = blocked_needs(engine, cuts, size);
  for (int i = 0; i < std::ssize(sizes); ++i)
    sizes[i] = max(sizes[i] + processor().l2_bytes / Index{sizeof(T)}, needs[i]);
  return sizes;
}
VORN_INSTANTIATE_REAL(blocked_allowance);

}  // namespace vorn::blas::real_gemm

namespace vorn::blas {

template <Real T>
bool multiply_symmetric_in_place(const Product<T>& p) {
  using namespace real_gemm;
  if (!p.has_terms() || p.alpha != T(1) || !p.a.is_transposed()) return false;
  // The choice of `multiply` and its serial path, made on A as it lies from the small path's least height on,
  // as `multiply_symmetric_as_it_lies` makes it, and below it on the copy: one thread, a blocked plan, and
  // one block made in place. Such a block's buffers, a copy of at most 7 by 7 or none, fit the lesser block
  // of the stack.
  const Extent size = extent_of(p);
  const Engine<T> chosen = engine<T>();
  if (threads_for(chosen, size) != 1) return false;
  const Plan plan = gemm_blocks(chosen, size);
  const Product<T> as_stored{p.alpha, {p.a.stored}, p.b, p.beta, p.c};
  if (plan.path != Path::blocked ||
      !in_place_needs(chosen, blocking(chosen.traits, plan, size), as_stored).made())
    return false;
  // Told that it may not read on past the rows of A, as it may on a copy, the kernel sums each element as
  // there: that changes its speed alone, and only for fewer rows than a vector at a greater depth, which a
  // square lacks.
  in_place_on(chosen, as_stored, Matrix<const T>{p.a.stored}, false, static_cast<T*>(nullptr));
  return true;
}
template bool multiply_symmetric_in_place(const Product<float>&);
template bool multiply_symmetric_in_place(const Product<double>&);

void multiply_small_square_in_place(const float* square, Index ld, const Matrix<const float>& b, float beta,
                                    const Matrix<float>& c) {
  using namespace real_gemm;
  static_assert(
      most_small_square.m == SmallShape::least_height - 1 && most_small_square.k == most_small_square.m &&
          most_small_square.multiply_adds() <= least_parthresh<float>,
      "`most_small_square` lies below the small path's least height, and no class shares it among threads");
  const Processor& table = processor();
  const PackedKernel<float>& kernel = with_fused_isa(
      [&]<class Isa>(Isa) -> const PackedKernel<float>& {
        return packed_kernel<float, Isa>(table.processor_class);
      },
      table);
  // As `multiply_symmetric_in_place` calls the kernel on the square as it lies.
  const Index order = c.rows();
  InPlaceCall<float> call{{square, order, order, ld}, b.data(), 1, b.ld(), beta, c};
  run_in_place(kernel, call, table);
}

void multiply_by_small_square_in_place(const Matrix<const float>& a, const float* square, Index ld,
                                       float beta, const Matrix<float>& c) {
  using namespace real_gemm;
  static_assert(
      most_right_small_square.multiply_adds() <= least_parthresh<float> &&
          most_right_small_square.m * most_right_small_square.k * Index{sizeof(float)} <= in_place_a_bytes,
      "no class shares `most_right_small_square` among threads, and its A stays in place");
  const Processor& table = processor();
  const PackedKernel<float>& kernel = with_fused_isa(
      [&]<class Isa>(Isa) -> const PackedKernel<float>& {
        return packed_kernel<float, Isa>(table.processor_class);
      },
      table);
  // As `in_place_on` calls the kernel on A and B as they lie, with alpha 1.
  InPlaceCall<float> call{a, square, 1, ld, beta, c};
  run_in_place(kernel, call, table);
}

void multiply_small_in_place(bool a_transposed, bool b_transposed, Index m, Index n, Index k, float alpha,
                             const float* a, Index lda, const float* b, Index ldb, float beta, float* c,
                             Index ldc) {
  using namespace real_gemm;
  constexpr Extent most = most_small_in_place;
  constexpr Index rows = sgemm_kernel_fused.rows;
  static_assert(most.multiply_adds() <= least_parthresh<float>,
                "no class shares `most_small_in_place` among threads");
  // The copies of `in_place`, each from a cache line, as the buffers that the serial path gives it lie.
  constexpr Index a_room = round_up(round_up(most.m, rows) * most.k, cache_line<float>);
  static_assert(
      (a_room + most.n * most.k) * Index{sizeof(float)} <= stack_scratch_bytes,
      "the copies of `most_small_in_place` fit the lesser block of the stack, as the serial path has them");
  alignas(cache_line_bytes) float room[a_room + most.n * most.k];
  // As `in_place` takes A: as it lies, a column where one step of a transposed A lies along its row, or else
  // a copy of a transposed A.
  Matrix<const float> rows_of_a{a, m, k, lda};
  bool copied = false;
  if (a_transposed && k == 1 && lda == 1) {
    rows_of_a = {a, m, 1, m};
  } else if (a_transposed) {
    const Index ld = round_up(m, rows);
    transposed_copy<float>({a, k, m, lda}, room, ld);
    rows_of_a = {room, m, k, ld};
    copied = true;
  }
  InPlaceCall<float> call{rows_of_a, b, 1, ldb, beta, {c, m, n, ldc}};
  if (b_transposed) std::swap(call.b_step, call.b_line);
  call.alpha = alpha;
  call.scaled = room + a_room;
  call.a_to_ld = copied;
  // The fused instruction set's kernel in place, called by name: asked of `packed_kernel`, whose fused kernel
  // is the same on every class, it cost a call and the spills around it (20 of 599 instructions a call of
  // `SGEMM('N','N', 6,12,1)`, which ran at 0.94 of the time without them).
  const Processor& table = processor();
  call.panel_size = in_place_panel<float>(table);
  with_fused_isa([&]<class Isa>(Isa) { multiply_in_place<float, Isa, sgemm_kernel_fused>(call); }, table);
}

}  // namespace vorn::blas
