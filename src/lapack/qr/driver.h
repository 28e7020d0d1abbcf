// What the drivers of the QR routines have in common.
#pragma once

#include <functional>

#include "frame/alignment.h"
#include "lapack/team.h"
#include "lapack/work.h"

namespace vorn::lapack::qr {

/// The buffers of a parallel variant. Those of a small problem lie on the stack.
template <Scalar T>
using Scratch = Workspace<T, stack_scratch_bytes>;

/// The threads for k reflectors that act on m·n elements, of which at most `shares` would find work.
template <Scalar T>
Index threads_for(Index m, Index n, Index k, Index shares) {
  return shares <= 1 ? 1 : min(shares, team_for<T>(double(m) * double(n) * double(k)));
}

/// A thread count beyond any team: a plan that gives it what it gives one thread is the same on every count.
inline constexpr Index any_count = Index{1} << 40;

/// `plan_on(threads)` for the threads that a region opened now would get. They are not counted where the plan
/// of one thread and that of any team look the same to the call, through `seen`.
template <class Planner, class Seen = std::identity>
auto plan_for_team(const Planner& plan_on, const Seen& seen = {}) {
  auto alone = seen(plan_on(Index{1}));
  return alone == seen(plan_on(any_count)) ? alone : seen(plan_on(ompaaz()));
}

/// Tells the caller, in WORK(2), which variant ran.
template <Scalar T>
void mark_path(std::span<T> work, bool parallel) {
  if (work.size() >= 2) work[1] = T(parallel ? 1.0f : 0.5f);
}

}  // namespace vorn::lapack::qr
