// Single-complex products that read rows of one A, run in one region that packs the tiles of A once.
//
// A tile's contents depend only on its rows, its steps and alpha, and each product cuts its rows into tiles
// from its first row. Products whose first rows lie whole tiles apart find their tiles among those of the
// rows that they hold together, and each multiplies its strips as it would alone.
#include <limits>

#include "blas/gemm/cgemm/bands.h"
#include "blas/gemm/sharing_a.h"
#include "frame/checked.h"

namespace vorn::blas {
namespace cgemm {
namespace {

struct Nothing {};
using Member = SharingMember<Complex32, Nothing>;

/// One block of the depth for every member. The bands are cut from the rows that the members hold together.
void one_depth_block(const Worker& worker, Complex32 alpha, Source a, Range united, Index height,
                     std::span<const Member> members, Range steps) {
  Index u = tile_size(), across = ceil_div(steps.size(), u);
  if (steps.first > 0) worker.team.barrier();
  auto pack = [&](Range rows, Range tile_steps, Complex32* tile) {
    worker.kernels.pack_a(a(rows, tile_steps), multiplied_by(alpha), tile);
  };
  for_each_band(worker, united, height, steps, a.is_transposed, pack, [&](Range band) {
    for (const Member& m : members) {
      Range mine = intersection(band, m.rows);
      if (mine.empty()) continue;
      Product<Complex32> p = m.whole.slice(steps);
      Update update{Source::of(p.b), p.beta, p.c};
      Worker own = worker;
      own.a_tiles = worker.a_tile((mine.first - band.first) / u * across);
      Range local{mine.first - m.rows.first, mine.end - m.rows.first};
      worker.for_each_strip(update.n(), {0, quotient_up(update.n(), worker.shares)},
                            [&](Range cols) { multiply_strip(own, update, local, cols); });
    }
  });
}

/// Returns false, with nothing done, if there is no memory for the pass.
bool run_pass(Complex32 alpha, Operand<Complex32> a, Range united, std::span<const Member> members,
              Index shares, Index depth) {
  Index columns = 0;
  for (const Member& m : members) columns += m.whole.n();
  const Plan plan = plan_for({united.size(), columns, depth}, shares, block_caps(columns, shares));
  Index u = tile_size(), height = plan.height;
  Source whole = Source::of(a);
  return run_region(plan.region, height / u * ceil_div(depth, u), [&](const Worker& worker) {
    for (auto [steps, later] : blocks(a.cols(), depth))
      one_depth_block(worker, alpha, whole, united, height, members, steps);
  });
}

/// Alone, a product takes all of its columns in one window, and its depth in blocks of the cap, which all
/// products of one A share. A pass may take any number of them.
struct Rules {
  using Plan = Index;  ///< the depth of a block
  using Own = Nothing;

  Complex32 alpha;
  Operand<Complex32> a;
  Index shares = ompaaz();
  Index tile_rows = tile_size();
  Index most_weight = std::numeric_limits<Index>::max();

  std::optional<Index> plan(const Product<Complex32>& whole) const {
    Extent caps = block_caps(whole.n(), shares);
    if (!whole.has_terms() || quotient_up(whole.n(), shares) > caps.n) return {};
    return min(whole.k(), caps.k);
  }
  bool agree(Index x, Index y) const { return x == y; }
  Index weight(const Product<Complex32>&) const { return 0; }
  bool run(Index depth, Range united, std::span<Member> members) const {
    return run_pass(alpha, a, united, members, shares, depth);
  }
};

}  // namespace
}  // namespace cgemm

Index multiply_sharing_a(Complex32 alpha, Operand<Complex32> a, Complex32 beta,
                         std::span<const RowsProduct<Complex32>> products) {
  return multiply_in_passes(alpha, a, beta, products, cgemm::Rules{alpha, a});
}

}  // namespace vorn::blas
