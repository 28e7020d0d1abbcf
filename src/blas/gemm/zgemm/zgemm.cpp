// The double-complex multiply: how the threads share it.
#include <algorithm>

#include "blas/gemm/gemm.h"
#include "blas/gemm/thread_grid.h"
#include "blas/gemm/zgemm/paths.h"
#include "frame/claims.h"
#include "frame/processor.h"

namespace vorn::blas {
namespace zgemm {
namespace {

/// Above this many multiply-adds a product is divided among threads.
double par_threshold() { return processor().processor_class == 1 ? 125'000 : 1'000'000; }

bool wants_threads(const Product& p) { return extent_of(p).multiply_adds() > par_threshold(); }

Product share_of(const Product& p, Index rank, Index threads) {
  constexpr AmpleBlock ample{128, 400};
  if (threads == 1) return p;
  auto [rows, cols] = thread_grid(threads, p.m(), p.n(), ample, AtSquare::go_on).block(rank, p.m(), p.n());
  return p.block(rows, cols);
}

void on_team(const Product& p, Index threads, Work work) {
  parallel(threads,
           [&](Team team) { driver(share_of(p, team.rank(), team.size()), team.leads() ? work : Work{}); });
}

/// A team whose threads sleep costs about 50 us to wake and join on 8 threads, about as long as one thread
/// takes for a product of order 58. Below that its blocks are made in turn. Threads that spin join at once.
bool repays_a_team(const Product& p) {
  constexpr double least_multiply_adds = 200'000;
  return !teams_sleep() || extent_of(p).multiply_adds() >= least_multiply_adds;
}

}  // namespace

void zgemmomp(const Product& p, Work work) { on_team(p, ompaaz(), work); }

void zgemmp(const Product& p, Work work) {
  if (!wants_threads(p)) return driver(p, work);
  Index threads = ompaaz();
  if (repays_a_team(p)) return on_team(p, threads, work);
  for (Index rank = 0; rank < threads; ++rank) driver(share_of(p, rank, threads), rank == 0 ? work : Work{});
}

}  // namespace zgemm

/// The double-complex multiply packs no A that others could share. Instead the blocks of every product, those
/// of its own grid, go to one team, each to whichever thread is free: each product keeps the bits that it has
/// alone, but the team is woken once, and no thread waits for the slowest block of each product.
Index multiply_sharing_a(Complex64 alpha, Operand<Complex64> a, Complex64 beta,
                         std::span<const RowsProduct<Complex64>> products) {
  using zgemm::wants_threads;
  auto whole = [&](const RowsProduct<Complex64>& r) {
    return Product<Complex64>{alpha, a(r.rows, all), r.b, beta, r.c};
  };
  bool threaded = std::ranges::any_of(products, [&](const RowsProduct<Complex64>& r) {
    const Product<Complex64> p = whole(r);
    return p.has_terms() && wants_threads(p) && zgemm::repays_a_team(p);
  });
  std::atomic<Index> next_block = 0;
  parallel(threaded ? ompaaz() : 1, [&](Team team) {
    Claims claims(next_block);
    Index grid = team.size() > 1 ? team.size() : ompaaz();  // in turn, the blocks of the team it would have
    for (const RowsProduct<Complex64>& r : products) {
      const Product<Complex64> p = whole(r);
      if (!p.has_terms()) {
        if (claims.take()) scale(p.beta, p.c);
        continue;
      }
      Index blocks = wants_threads(p) ? grid : 1;
      for (Index rank = 0; rank < blocks; ++rank)
        if (claims.take()) zgemm::driver(zgemm::share_of(p, rank, blocks), {});
    }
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
