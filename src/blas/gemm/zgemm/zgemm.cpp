// The double-complex multiply: how the threads share it.
#include "blas/gemm/gemm.h"
#include "blas/gemm/zgemm/paths.h"
#include "frame/claims.h"

namespace vorn::blas {
namespace zgemm {
namespace {

Product share_of(const Product& p, ThreadGrid grid, Index rank) {
  auto [rows, cols] = grid.block(rank, p.m(), p.n());
  return p.block(rows, cols);
}

void on_team(const Engine& engine, const Product& p, Index threads, Work work) {
  parallel(threads, [&](Team team) {
    driver(engine, share_of(p, grid_for(p, team.size()), team.rank()), team.leads() ? work : Work{});
  });
}

/// Block `rank` of the grid of `blocks` threads over `p`.
void make_block(const Engine& engine, const Product& p, Index rank, Index blocks) {
  const Product block = share_of(p, grid_for(p, blocks), rank);
  if (p.has_terms()) {
    driver(engine, block, {});
  } else {
    scale(p.beta, block.c);
  }
}

}  // namespace

void zgemmomp(const Product& p, Work work) { on_team(engine(), p, ompaaz(), work); }

/// Where a team does not repay waking it, its blocks are made in turn, each of them free to use `work`.
void zgemmp(const Product& p, Work work) {
  Engine chosen = engine();
  Sharing shared = sharing(chosen, p);
  if (shared.threads == 1) return driver(chosen, p, work);
  if (shared.team) return on_team(chosen, p, shared.threads, work);
  ThreadGrid grid = shared.in_turn;
  for (Index rank = 0; rank < grid.rows * grid.cols; ++rank) driver(chosen, share_of(p, grid, rank), work);
}

/// Makes the products `product_at(0)`, ..., `product_at(count - 1)` as `multiply_on_one_team` says.
void on_one_team(Index count, const auto& product_at) {
  auto follows = [&](Index i) {
    const Product p = product_at(i), before = product_at(i - 1);
    return p.c.data() == before.c.data() && extent_of(p) == extent_of(before);
  };
  const Engine chosen = engine();
  bool threaded = false;
  for (Index i = 0; i < count; ++i) threaded = threaded || wakes_team(chosen, product_at(i));
  std::atomic<Index> next_block = 0;
  parallel(threaded ? ompaaz() : 1, [&](Team team) {
    Claims claims(next_block);
    for (Index first = 0, end = 1; first < count; first = end++) {
      while (end < count && follows(end)) ++end;
      const Product p = product_at(first);
      Index blocks = blocks_on_one_team(chosen, p, team.size());
      for (Index rank = 0; rank < blocks; ++rank)
        if (claims.take())
          for (Index i = first; i < end; ++i) make_block(chosen, product_at(i), rank, blocks);
    }
  });
}

}  // namespace zgemm

void multiply_on_one_team(std::span<const Product<Complex64>> products) {
  zgemm::on_one_team(std::ssize(products), [&](Index i) { return products[i]; });
}

/// The double-complex multiply packs no A that others could share, but its products share a team.
Index multiply_sharing_a(Complex64 alpha, Operand<Complex64> a, Complex64 beta,
                         std::span<const RowsProduct<Complex64>> products) {
  zgemm::on_one_team(std::ssize(products), [&](Index i) {
    return Product<Complex64>{alpha, a(products[i].rows, all), products[i].b, beta, products[i].c};
  });
  return 0;
}

void multiply(const Product<Complex64>& p, std::span<Complex64> work) {
  if (!p.has_terms()) return scale(p.beta, p.c);
  // A product too small to share asks for no plan of the sharing.
  zgemm::Engine chosen = zgemm::engine();
  if (!zgemm::wants_threads(chosen, extent_of(p))) return zgemm::driver(chosen, p, work);
  zgemm::zgemmp(p, work);
}

bool multiply_shares_at_once(const Product<Complex64>& p, bool rows, Index shares, const Triangle* square) {
  // The first share is the widest: where it takes the small path on this thread, so do all. One share is
  // the whole, found without a division.
  const Range lines{0, rows ? p.m() : p.n()},
      first = shares == 1 ? lines : thread_partition(shares, 0, lines);
  const Product<Complex64> widest = rows ? p.block(first, {0, p.n()}) : p.block({0, p.m()}, first);
  if (!widest.has_terms() || !zgemm::is_small(widest) || (rows && p.a.is_transposed()) ||
      (square != nullptr && (!zgemm::small_reads_triangle(widest, !rows) ||
                             ((square->factors || square->whole) && widest.m() >= zgemm::least_packed))) ||
      zgemm::wants_threads(zgemm::engine(), extent_of(widest)))
    return false;
  if (!rows) {
    zgemm::small(p, nullptr, square);
    return true;
  }
  // Rows in pieces as short as shares of the path, whose kernel then holds the elements of a row of several
  // columns in registers. Longer shares, beside a square of fewer than four columns, go whole where it is
  // read from its triangle.
  if (p.m() < zgemm::least_packed || (square != nullptr && widest.m() >= zgemm::least_packed)) {
    zgemm::small(p, square);
    return true;
  }
  for (auto [piece, below] : blocks(p.m(), zgemm::least_packed - 1))
    zgemm::small(p.block(piece, {0, p.n()}), square);
  return true;
}

bool multiply_small_by_square(const Product<Complex64>& p, bool rows, const Triangle& square) {
  // No class divides a product among threads up to the least of their thresholds: so small a one needs no
  // lookup of the class.
  constexpr double least_divided =
      std::ranges::min(zgemm::medium_classes, {}, &zgemm::MediumClass::threads).threads;
  const Extent size = extent_of(p);
  if (size.multiply_adds() > least_divided && zgemm::wants_threads(zgemm::engine(), size)) return false;
  rows ? zgemm::small(p, &square) : zgemm::small(p, nullptr, &square);
  return true;
}

bool multiply_by_square(const Product<Complex64>& p, const Triangle& square) {
  // Only where `multiply` would make each block of its grid on this thread on the medium path, and pack the
  // square in each. The blocks of a product that does not take that path are no wider, and take none.
  const zgemm::Engine chosen = zgemm::engine();
  if (!p.has_terms() || zgemm::path_of(chosen, p) != zgemm::Path::medium) return false;
  const Sharing shared = zgemm::sharing(chosen, p);
  if (shared.team) return false;
  const ThreadGrid grid = shared.threads == 1 ? ThreadGrid{1, 1} : shared.in_turn;
  const Index blocks = grid.rows * grid.cols;
  const zgemm::Sources from{&square};
  auto block = [&](Index rank) { return blocks == 1 ? p : zgemm::share_of(p, grid, rank); };
  for (Index rank = 0; rank < blocks; ++rank) {
    const Product<Complex64> share = block(rank);
    if (zgemm::path_of(chosen, share) != zgemm::Path::medium) return false;
    const zgemm::Plan plan = zgemm::packing_plan_of(chosen, share);
    if (plan.path != zgemm::Path::medium || zgemm::medium_reads_in_place(plan, share, from)) return false;
  }
  for (Index rank = 0; rank < blocks; ++rank) {
    const Product<Complex64> share = block(rank);
    zgemm::medium_front(zgemm::packing_plan_of(chosen, share), share, {}, from);
  }
  return true;
}

bool may_multiply_left_by_square(Extent size) { return zgemm::may_pack_from_triangle(size, false); }

bool multiply_left_by_square(const Product<Complex64>& p, const Triangle& square) {
  const Extent size = extent_of(p);
  if (!p.has_terms() || !zgemm::may_pack_from_triangle(size, p.a.is_transposed())) return false;
  const zgemm::Engine chosen = zgemm::engine();
  return !zgemm::wants_threads(chosen, size) && zgemm::path_of(chosen, size) == zgemm::Path::narrow &&
         zgemm::panels_from_triangle(chosen, p, square);
}

bool multiply_scales_b_alone(Extent size) {
  const zgemm::Engine chosen = zgemm::engine();
  return size.k > 0 && !zgemm::wants_threads(chosen, size) &&
         zgemm::path_of(chosen, size) == zgemm::Path::narrow;
}

Index workspace_wanted(const Product<Complex64>& p) {
  if (!p.has_terms()) return 1;
  zgemm::Engine chosen = zgemm::engine();
  Index threads = zgemm::threads_for(chosen, extent_of(p));
  return zgemm::driver_work(chosen, zgemm::share_of(p, zgemm::grid_for(p, threads), 0));
}

Index workspace_on_one_thread(const Product<Complex64>& p) {
  return p.has_terms() ? zgemm::driver_work(zgemm::engine(), p) : 1;
}

}  // namespace vorn::blas
