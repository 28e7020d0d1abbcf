// ZGEMM's medium path: blocks, panels of columns, slices of the depth, and blocks of rows.

#include "blas/gemm/zgemm/medium_kernel.h"
#include "blas/gemm/zgemm/pack.h"
#include "blas/gemm/zgemm/paths.h"
#include "blas/gemm/zgemm/thin_kernel.h"
#include "frame/alignment.h"
#include "frame/processor.h"

namespace vorn::blas::zgemm {
namespace {

struct Buffers {
  Complex64 *a, *b, *sums;
};

/// Packs A while it computes the first panel, and reuses it for the others. A zero beta needs no clearing
/// of C: the kernel takes it as +0 where beta is zero, and reads it in later slices only once it has written
/// it. Cleared first, C took a tenth of `ZGEMM('T','N', 9,68,9, ...)`.
void multiply_band(const Plan& plan, const Product& p, const Sources& from, Extent units, Buffers buffers) {
  for (Range cols : chunks(p.n(), units.n)) {
    for (Range depth : chunks(p.k(), units.k, plan.balanced)) {
      Complex64* a = buffers.a + round_up(p.m(), pair) * depth.first;
      if (cols.first == 0) pack_a_medium(p.alpha, p.a(all, depth), a);
      const Operand<Complex64> b = p.b(depth, cols);
      const bool in_place = !from.packs_b(p, min(units.k, p.k()));
      if (!in_place) from.pack_b(b, buffers.b);
      const Index ld = b.stored.ld();

      Mode mode = mode_of(depth, p.k(), units.k);
      Complex64 beta = mode == Mode::direct && depth.first > 0 ? 1 : p.beta;
      Slice slice{.a = a,
                  .b = in_place ? b.stored.data() : buffers.b,
                  .b_step = in_place ? (b.is_transposed() ? ld : 1) : 0,
                  .b_col = in_place ? (b.is_transposed() ? 1 : ld) : 0,
                  .depth = depth.size(),
                  .mode = mode,
                  .beta = beta,
                  .sums = buffers.sums};
      // Straight into C, no element's sums depend on its block of rows: the blocks go as one, which lets the
      // kernel read C in the order in which it lies.
      if (mode == Mode::direct) {
        slice.c = p.c(all, cols);
        plan.medium(plan.rounding, slice);
        continue;
      }
      for (auto [rows, below] : blocks(p.m(), units.m)) {
        slice.c = p.c(rows, cols);
        plan.medium(plan.rounding, slice);
        slice.a += rows.size() * depth.size();
        if (mode != Mode::direct) slice.sums += tile_buffer_size(rows.size(), cols.size());
      }
    }
  }
}

/// `multiply_band` for all of a block, in `room` alone: piece by piece of C, each element summed as there.
/// An element's sums depend on the slices of the depth, on its column's place among the pairs of its panel,
/// and, where the kernel takes old sums early, on whether its block of rows has an even height. So a piece
/// has an even width that begins at an even place of its panel, and rows of one block, an even number of
/// them where the block's is even, else, for such a kernel, one.
void medium_in_pieces(const Plan& plan, const Product& p, const Sources& from, Extent units,
                      std::span<Complex64> room) {
  const Rounding& rounding = plan.rounding;
  bool early = rounding.early_p != Rounding::never || rounding.early_q != Rounding::never;
  Index steps = min(units.k, p.k());
  bool carries = uses_tile_buffer(p.k(), units.k);
  auto room_for = [&](Index side) {
    Index sums = carries ? tile_buffer_size(side, side) : 0;
    return 2 * round_up(side * steps, cache_line<Complex64>) + round_up(sums, cache_line<Complex64>);
  };
  Index side = pair;
  while (room_for(side + pair) <= std::ssize(room)) side += pair;
  Complex64* a = room.data();
  Complex64* b = a + round_up(side * steps, cache_line<Complex64>);
  Complex64* sums = b + round_up(side * steps, cache_line<Complex64>);

  for (Range panel : chunks(p.n(), units.n))
    for (auto [block_rows, below] : blocks(p.m(), units.m)) {
      Index height = early && block_rows.size() % pair != 0 ? 1 : side;
      for (auto [cols, right] : blocks(panel, side))
        for (auto [rows, further] : blocks(block_rows, height)) {
          for (Range depth : chunks(p.k(), units.k, plan.balanced)) {
            pack_a_medium(p.alpha, p.a(rows, depth), a);
            from.pack_b(p.b(depth, cols), b);
            Mode mode = mode_of(depth, p.k(), units.k);
            Complex64 beta = mode == Mode::direct && depth.first > 0 ? 1 : p.beta;
            plan.medium(rounding, {.a = a,
                                   .b = b,
                                   .depth = depth.size(),
                                   .mode = mode,
                                   .beta = beta,
                                   .c = p.c(rows, cols),
                                   .sums = sums});
          }
        }
    }
}

/// A depth of a few steps in one slice, in bands of rows: the band's A packed, C updated where it lies. The
/// bands are tall, so that C goes by long runs of its columns.
void medium_thin(const Plan& plan, const Product& p) {
  constexpr Index room = 1024;
  Complex64 a[room];
  for (auto [band, below] : blocks(p.m(), round_down(room / p.k(), pair))) {
    pack_a_medium(p.alpha, p.a(band, all), a);
    for (Range cols : chunks(p.n(), plan.units.n))
      plan.thin(plan.rounding,
                {.a = a, .b = p.b(all, cols), .depth = p.k(), .beta = p.beta, .c = p.c(band, cols)});
  }
}

void medium_block(const Plan& plan, const Product& p, const Sources& from, Work work) {
  if (is_small(p)) return small(p);
  if (p.k() <= thin_depth) return medium_thin(plan, p);
  const auto [units, height] = medium_bands(plan, extent_of(p));
  Index width = min(units.n, p.n());
  Index a_size = round_up(height, pair) * p.k();
  Index b_size = from.packs_b(p, min(units.k, p.k())) ? round_up(width, pair) * min(units.k, p.k()) : 0;
  Scratch scratch(work,
                  a_size + b_size + (uses_tile_buffer(p.k(), units.k) ? tile_buffer_size(height, width) : 0));
  if (!scratch) return medium_in_pieces(plan, p, from, units, scratch.stack());

  Buffers buffers{scratch.data(), scratch.data() + a_size, scratch.data() + a_size + b_size};
  for (auto [band, below] : blocks(p.m(), height))
    multiply_band(plan, p.block(band, {0, p.n()}), from, units, buffers);
}

}  // namespace

void medium_front(const Plan& plan, const Product& p, Work work, const Sources& from) {
  for_each_block(p, block_size(extent_of(p), plan.caps, plan.units),
                 [&](const Product& block) { medium_block(plan, block, from, work); });
}

bool medium_reads_in_place(const Plan& plan, const Product& p, const Sources& from) {
  bool in_place = false;
  for_each_block(p, block_size(extent_of(p), plan.caps, plan.units), [&](const Product& block) {
    in_place = in_place || is_small(block) || (block.k() <= thin_depth && from.square != nullptr);
  });
  return in_place;
}

}  // namespace vorn::blas::zgemm
