// How the matrix-vector products and the rank-one updates share their work among threads.
#pragma once

#include "frame/isa.h"
#include "frame/threads.h"

namespace vorn::blas {

/// Whether a kernel's rounding depends on where a row or column falls in its share.
enum class Cuts { invisible, visible };

/// Runs `kernel(isa, share)` over the shares of `items`, the rows or the columns of `a`: one share for every
/// 5,000 elements, up to the number of threads.
template <class T, class Kernel>
void share_out(Matrix<T> a, Index items, Cuts cuts, const Kernel& kernel) {
  constexpr double shares_per_operation = 0.0001;
  // One core is done with a smaller matrix before a team has gathered.
  constexpr Index least_threaded_bytes = 384 << 10;

  auto run = [&](Range share) { with_unfused_isa([&](auto isa) { kernel(isa, share); }); };
  // Counted in floating point, which cannot wrap.
  double work = 2 * double(a.rows()) * shares_per_operation * double(a.cols());
  bool small = double(a.rows()) * double(a.cols()) * double(sizeof(T)) < double(least_threaded_bytes);
  if (work < 2 || (small && cuts == Cuts::invisible)) return run({0, items});

  Index shares = std::min({Index(std::min(work, double(items))), ompaaz(), items});
  if (!small) return parallel_shares(shares, items, run);
  for (Index rank = 0; rank < shares; ++rank) run(thread_partition(shares, rank, {0, items}));
}

}  // namespace vorn::blas
