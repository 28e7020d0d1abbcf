// When the symmetric and triangular routines take threads, and how they divide right-hand sides among them.
#pragma once

#include "blas/gemm/team_thresholds.h"
#include "frame/checked.h"
#include "frame/threads.h"

namespace vorn::blas::level3 {

/// Whether so many multiply-adds of elements repay waking a team (team_thresholds.h says why the multiply
/// answers otherwise).
template <Scalar T>
constexpr bool worth_a_team(Size multiply_adds) {
  return multiply_adds >= level3_team_multiply_adds<T>;
}

/// Runs `body(share)` for each of `shares` shares of `count` right-hand sides that is not empty. The shares
/// of a small problem stay on the calling thread. Real ones are then joined; complex ones are not, because
/// their rounding depends on a right-hand side's place in its share.
template <Scalar T>
void for_each_share(Index shares, Index order, Index count, const auto& body) {
  bool threaded = worth_a_team<T>(order * order * count);
  shares = threaded || is_complex<T> ? min(shares, count) : 1;
  parallel(threaded ? shares : 1, [&](Team team) {
    for (Index share = team.rank(); share < shares; share += team.size())
      body(thread_partition(shares, share, {0, count}));
  });
}

}  // namespace vorn::blas::level3
