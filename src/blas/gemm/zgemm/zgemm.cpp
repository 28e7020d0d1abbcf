// The double-complex multiply: how the threads share it.
#include "blas/gemm/gemm.h"
#include "blas/gemm/thread_grid.h"
#include "blas/gemm/tuning.h"
#include "blas/gemm/zgemm/paths.h"
#include "frame/claims.h"
#include "frame/processor.h"

namespace vorn::blas {
namespace zgemm {
namespace {

bool wants_threads(const Product& p) {
  return extent_of(p).multiply_adds() > thread_threshold(processor().processor_class);
}

Product share_of(const Product& p, Index rank, Index threads) {
  if (threads == 1) return p;
  auto [rows, cols] = thread_grid(threads, p.m(), p.n(), ample, AtSquare::go_on).block(rank, p.m(), p.n());
  return p.block(rows, cols);
}

void on_team(const Product& p, Index threads, Work work) {
  parallel(threads,
           [&](Team team) { driver(share_of(p, team.rank(), team.size()), team.leads() ? work : Work{}); });
}

bool repays_a_team(const Product& p) { return team(extent_of(p).multiply_adds(), teams_sleep()); }

}  // namespace

void zgemmomp(const Product& p, Work work) { on_team(p, ompaaz(), work); }

/// Where a team does not repay waking it, its blocks are made in turn, each of them free to use `work`, and
/// on the narrow path those of a block column are joined: the panels of rows in which an element lies do not
/// change its bits there, unless they are small.
void zgemmp(const Product& p, Work work) {
  if (!wants_threads(p)) return driver(p, work);
  Index threads = ompaaz();
  if (repays_a_team(p)) return on_team(p, threads, work);
  ThreadGrid grid = thread_grid(threads, p.m(), p.n(), ample, AtSquare::go_on);
  Product least = p.block({0, p.m() / grid.rows}, {0, p.n() / grid.cols});
  if (threads == 1 || !is_narrow(p) || is_small(least)) {
    for (Index rank = 0; rank < threads; ++rank) driver(share_of(p, rank, threads), work);
    return;
  }
  for (Index col = 0; col < grid.cols; ++col)
    driver(p.block({0, p.m()}, thread_partition(grid.cols, col, {0, p.n()})), work);
}

/// Block `rank` of the grid of `blocks` threads over `p`.
void make_block(const Product& p, Index rank, Index blocks) {
  const Product block = share_of(p, rank, blocks);
  if (p.has_terms()) {
    driver(block, {});
  } else {
    scale(p.beta, block.c);
  }
}

/// Makes the products `product_at(0)`, ..., `product_at(count - 1)` as `multiply_on_one_team` says.
void on_one_team(Index count, const auto& product_at) {
  auto follows = [&](Index i) {
    const Product p = product_at(i), before = product_at(i - 1);
    return p.c.data() == before.c.data() && extent_of(p) == extent_of(before);
  };
  bool threaded = false;
  for (Index i = 0; i < count; ++i) {
    const Product p = product_at(i);
    threaded = threaded || (p.has_terms() && wants_threads(p) && repays_a_team(p));
  }
  std::atomic<Index> next_block = 0;
  parallel(threaded ? ompaaz() : 1, [&](Team team) {
    Claims claims(next_block);
    Index grid = team.size() > 1 ? team.size() : ompaaz();  // in turn, the blocks of the team it would have
    for (Index first = 0, end = 1; first < count; first = end++) {
      while (end < count && follows(end)) ++end;
      const Product p = product_at(first);
      Index blocks = p.has_terms() && wants_threads(p) ? grid : 1;
      for (Index rank = 0; rank < blocks; ++rank)
        if (claims.take())
          for (Index i = first; i < end; ++i) make_block(product_at(i), rank, blocks);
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
  zgemm::zgemmp(p, work);
}

Index workspace_wanted(const Product<Complex64>& p) {
  if (!p.has_terms()) return 1;
  return zgemm::driver_work(zgemm::share_of(p, 0, zgemm::wants_threads(p) ? ompaaz() : 1));
}

Index workspace_on_one_thread(const Product<Complex64>& p) {
  return p.has_terms() ? zgemm::driver_work(p) : 1;
}

}  // namespace vorn::blas
