// The double-complex multiply: how the threads share it.
#include "blas/gemm/gemm.h"
#include "blas/gemm/thread_grid.h"
#include "blas/gemm/zgemm/paths.h"
#include "frame/processor.h"

namespace vorn::blas {
namespace zgemm {
namespace {

/// Above this many multiply-adds a product is divided among threads.
double par_threshold() { return processor().processor_class == 1 ? 125'000 : 1'000'000; }

bool wants_threads(const Product& p) { return extent_of(p).multiply_adds() > par_threshold(); }

constexpr AmpleBlock ample{128, 400};

Product share_of(const Product& p, Index rank, Index threads) {
  if (threads == 1) return p;
  auto [rows, cols] = thread_grid(threads, p.m(), p.n(), ample, AtSquare::go_on).block(rank, p.m(), p.n());
  return p.block(rows, cols);
}

void on_team(const Product& p, Index threads, Work work) {
  parallel(threads,
           [&](Team team) { driver(share_of(p, team.rank(), team.size()), team.leads() ? work : Work{}); });
}

}  // namespace

void zgemmomp(const Product& p, Work work) { on_team(p, ompaaz(), work); }

/// A team whose threads sleep costs about 50 us to wake and join on 8 threads, about as long as one thread
/// takes for a product of order 58. Below that its blocks are made in turn, each of them free to use `work`,
/// and on the narrow path those of a block column are joined: the panels of rows in which an element lies do
/// not change its bits there, unless they are small. Threads that spin join at once.
void zgemmp(const Product& p, Work work) {
  constexpr double least_multiply_adds = 200'000;
  if (!wants_threads(p)) return driver(p, work);
  Index threads = ompaaz();
  if (!teams_sleep() || extent_of(p).multiply_adds() >= least_multiply_adds) return on_team(p, threads, work);
  ThreadGrid grid = thread_grid(threads, p.m(), p.n(), ample, AtSquare::go_on);
  Product least = p.block({0, p.m() / grid.rows}, {0, p.n() / grid.cols});
  if (threads == 1 || !is_narrow(p) || is_small(least)) {
    for (Index rank = 0; rank < threads; ++rank) driver(share_of(p, rank, threads), work);
    return;
  }
  for (Index col = 0; col < grid.cols; ++col)
    driver(p.block({0, p.m()}, thread_partition(grid.cols, col, {0, p.n()})), work);
}

}  // namespace zgemm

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
