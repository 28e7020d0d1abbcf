// The entries that work in place, on the packed form of the spectrum.
#include "fft/real/checks.h"
#include "fft/real/entries.h"
#include "fft/real/side_by_side.h"
#include "frame/threads.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

using namespace real;

constexpr Index reals_for_a_thread = 16384;

/// Shares whole sequences among threads, each with a work area of its own. False, with nothing done, if those
/// cannot be had, or one thread would do it all.
template <Real T>
bool run_shared(const auto& plan, Index count, Index n, T* x) {
  Index threads = std::clamp<Index>(threads_for_work(count * n, reals_for_a_thread), 1, count);
  if (threads == 1) return false;
  Index stride = round_up(n, cache_line<T>);
  Workspace<T> work(Size(threads) * stride);
  if (!work) return false;
  parallel(threads, [&](Team team) {
    for (auto [i, end] = team.share(count); i < end; ++i) plan.run(x + i * n, &work[team.rank() * stride]);
  });
  return true;
}

/// Runs the groups of contiguous sequences side by side, in place, and gives the number that it ran.
template <Real T>
Index side_by_side_in_place(const auto& plan, Index count, Index n, T* x) {
  if (!runs_side_by_side<T>(count, n)) return 0;
  return run_side_by_side(
      plan, count, n,
      [=]<class Isa>(Isa, Index first, Index group, T* block, T*) {
        into_lanes<T, Isa>(x + first * n, n, group, n, block);
      },
      [=]<class Isa>(Isa, Index first, Index group, T* block, T*) {
        out_of_lanes<T, Isa>(block, group, n, x + first * n, n);
      });
}

}  // namespace

template <Real T, Direction D>
void entry::rfft(Index mode, Index n, T* x, T* comm, Index& info) {
  if (!accepts<T, D>(" ", mode, n, info)) return;
  if (!all_small(n) && !addressable<T>(comm_reals<T, D>(n, false))) [[unlikely]]
    return report_form<T, D>(" ", 4, info);
  if (const KeptPlan<T, D>* kept = mode == 1 ? kept_plan<T, D>(n, comm) : nullptr) return kept->run(x);
  auto plan = checked_plan<T, D>(mode, n, comm, info);
  if (plan && !only_plans(mode)) plan->run(x);
}

/// The default plan is written at every call, unless this thread finds it in COMM as it wrote it.
template <Real T, Direction D>
void entry::rfftm(Index nseq, Index n, T* x, T* comm, Index& info) {
  if (Index bad = first_illegal({{1, nseq < 1}, {2, n < 1}})) return report_form<T, D>("M", bad, info);
  if (!all_small(n, nseq)) [[unlikely]] {
    bool fits = addressable<T>(Size(3) * n + 66);
    Index bad = fits ? first_unaddressable<T>({{n, 2}, {nseq, 1}}) : 4;
    if (bad) return report_form<T, D>("M", bad, info);
  }
  info = 0;
  if (const KeptPlan<T, D>* kept = n > 1 ? kept_default_plan<T, D>(n, comm) : nullptr) {
    if (ompaaz() > 1 && run_shared(*kept, nseq, n, x)) return;
    for (Index i = side_by_side_in_place(*kept, nseq, n, x); i < nseq; ++i) kept->run(x + i * n);
    return;
  }
  real::Plan<T, D> plan(n, default_factors<T, D>(n), comm);
  if (n == 1) return;
  if (ompaaz() > 1 && run_shared(plan, nseq, n, x)) return;
  Index done = side_by_side_in_place(plan, nseq, n, x);
  plan.run_each(x + done * n, nseq - done);
}

VORN_INSTANTIATE_FAMILIES(entry::rfft);
VORN_INSTANTIATE_FAMILIES(entry::rfftm);

}  // namespace vorn::fft
