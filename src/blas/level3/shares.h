// When the symmetric and triangular routines take threads, and how they divide right-hand sides among them.
#pragma once

#include <omp.h>

#include "frame/threads.h"

namespace vorn::blas::level3 {

/// Whether so many multiply-adds of elements call for shares of the right-hand sides, one for each thread.
/// The shares fix the rounding; whether a team makes them is `worth_a_team`'s to say.
template <Scalar T>
constexpr bool shared_among_threads(Index multiply_adds) {
  constexpr Index fewest_real = Index{1} << 19;
  return multiply_adds >= (is_complex<T> ? fewest_real / 4 : fewest_real);
}

/// Whether the shares of so many multiply-adds repay waking a team. Waking and joining a team of 8 costs
/// about 50 us where this was measured; a real triangular product or solve of order 100 takes one thread
/// about as long in double precision, and one of order 128 in single. Complex shares are not joined below
/// the threshold, and made in turn they take longer; they keep it.
template <Scalar T>
constexpr bool worth_a_team(Index multiply_adds) {
  if constexpr (is_complex<T>) return shared_among_threads<T>(multiply_adds);
  return multiply_adds >= Index{1} << (is_single<T> ? 21 : 20);
}

/// While it lives, the calling thread counts a team of one, as a thread of a team does when nesting is off.
/// The shares that it makes in turn then make their products as they would on the team.
class AsOnATeam {
 public:
  AsOnATeam() { omp_set_num_threads(1); }
  ~AsOnATeam() { omp_set_num_threads(threads_); }
  AsOnATeam(const AsOnATeam&) = delete;
  AsOnATeam& operator=(const AsOnATeam&) = delete;

 private:
  int threads_ = omp_get_max_threads();
};

/// Runs `body(share)` for each of `shares` shares of `count` right-hand sides that is not empty. The shares
/// of a small problem stay on the calling thread. Real ones are then joined; complex ones are not, because
/// their rounding depends on a right-hand side's place in its share. Shares that do not repay a team are
/// made in turn, each as a thread of the team would make it.
template <Scalar T>
void for_each_share(Index shares, Index order, Index count, const auto& body) {
  const Index work = order * order * count;
  const bool shared = shared_among_threads<T>(work);
  shares = shared || is_complex<T> ? min(shares, count) : 1;
  auto run = [&](Index first, Index step) {
    for (Index share = first; share < shares; share += step)
      body(thread_partition(shares, share, {0, count}));
  };
  // One share runs on the calling thread with its whole team, as `parallel` would run it.
  if (!shared || shares == 1) return run(0, 1);
  if (worth_a_team<T>(work) || omp_get_max_active_levels() > 1)
    return parallel(shares, [&](Team team) { run(team.rank(), team.size()); });
  AsOnATeam alone;
  run(0, 1);
}

}  // namespace vorn::blas::level3
