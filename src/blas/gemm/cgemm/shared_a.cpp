// Single-complex products that read rows of one A, run in one region that packs the tiles of A once.
//
// A tile's contents depend only on its rows, its steps and alpha, and each product cuts its rows into tiles
// from its first row. Products whose first rows lie whole tiles apart find their tiles among those of the
// rows that they hold together, and each multiplies its strips as it would alone.
#include <vector>

#include "blas/gemm/cgemm/bands.h"
#include "blas/gemm/gemm.h"
#include "frame/workspace.h"

namespace vorn::blas {
namespace cgemm {
namespace {

/// A product of the pass, its rows counted in A.
struct Member {
  Range rows;
  Product<Complex32> whole;
};

/// One block of the depth for every member. The bands are cut from the rows that the members hold together.
void one_depth_block(const Worker& worker, Complex32 alpha, Source a, Range united, Index height,
                     std::span<const Member> members, Range steps) {
  Index u = tile_size(), across = ceil_div(steps.size(), u);
  for (auto [band, rest] : blocks(united, height)) {
    if (band.first > united.first || steps.first > 0) worker.team.barrier();
    Index down = ceil_div(band.size(), u);
    auto [first, end] = worker.team.share(down * across);
    for (Index n = first; n < end; ++n) {
      Index row = a.is_transposed ? n / across : n % down, col = a.is_transposed ? n % across : n / down;
      pack_a(a(tile_range(band, row), tile_range(steps, col)), multiplied_by(alpha),
             worker.a_tile(row * across + col));
    }
    worker.team.barrier();
    for (const Member& m : members) {
      Range mine = intersection(band, m.rows);
      if (mine.empty()) continue;
      Product<Complex32> p = m.whole.slice(steps);
      Update update{Source::of(p.b), p.beta, p.c};
      Worker own = worker;
      own.a_tiles = worker.a_tile((mine.first - band.first) / u * across);
      Range local{mine.first - m.rows.first, mine.end - m.rows.first};
      worker.for_each_strip(update.n(), {0, ceil_div(update.n(), worker.shares)},
                            [&](Range cols) { multiply_strip(own, update, local, cols); });
    }
  }
}

/// Returns false, with nothing done, if there is no memory for the pass.
bool run_pass(Complex32 alpha, Operand<Complex32> a, std::span<const Member> members, Index shares,
              Index depth) {
  Range united = members.front().rows;
  Index columns = 0;
  for (const Member& m : members) united = hull(united, m.rows), columns += m.whole.n();
  Index u = tile_size(), height = min(band_height(united.size(), depth), block_caps(columns, shares).m);
  Index tiles = height / u * ceil_div(depth, u);
  Source whole = Source::of(a);
  return run_region(shares, {min(height, united.size()), columns, depth}, tiles, [&](const Worker& worker) {
    for (auto [steps, later] : blocks(a.cols(), depth))
      one_depth_block(worker, alpha, whole, united, height, members, steps);
  });
}

}  // namespace
}  // namespace cgemm

void multiply_sharing_a(Complex32 alpha, Operand<Complex32> a, Complex32 beta,
                        std::span<const RowsProduct<Complex32>> products) {
  using namespace cgemm;
  const Index u = tile_size(), shares = ompaaz();
  std::vector<Member> members;
  if (!reserve(members, std::ssize(products))) {
    for (const RowsProduct<Complex32>& p : products)
      multiply(Product<Complex32>{alpha, a(p.rows, all), p.b, beta, p.c});
    return;
  }
  Index depth = 0;
  for (const RowsProduct<Complex32>& p : products) {
    const Product<Complex32> whole{alpha, a(p.rows, all), p.b, beta, p.c};
    // Alone, a product takes all of its columns in one window, and its depth in blocks of the cap.
    Extent caps = block_caps(whole.n(), shares);
    bool joins = whole.has_terms() && ceil_div(whole.n(), shares) <= caps.n &&
                 (members.empty() ? true : (p.rows.first - members.front().rows.first) % u == 0);
    if (!joins) {
      multiply(whole);
      continue;
    }
    depth = min(whole.k(), caps.k);
    members.push_back({p.rows, whole});
  }
  if (members.size() > 1 && run_pass(alpha, a, members, shares, depth)) return;
  for (const Member& m : members) multiply(m.whole);
}

}  // namespace vorn::blas
