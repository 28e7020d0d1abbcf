// Teams of threads, and how work is divided among them.
#pragma once

#include <atomic>

#include "frame/views.h"

namespace vorn {

/// The runtime's thread count for regions opened now, at least 1. The runtime takes a count of
/// OMP_NUM_THREADS above 2^31 but answers it modulo 2^32, as 0 or a negative number, where it stores a count
/// that a program sets as at least 1.
Index max_threads();

/// The number of threads that a region opened now would have: 1 inside another, unless nesting is on. It
/// opens a region only if the runtime may adjust team sizes, and then counts the team that arrives.
Index ompaaz();

/// The threads worth using for `size` units of work in pieces of `grain`. Inside a region, at most the team
/// that a region nested there would ask for: 1 unless nesting is on.
Index threads_for_work(Index size, Index grain);

/// Whether a team of this thread would have to wake threads that sleep: as the runtime's do between regions
/// under OMP_WAIT_POLICY=passive, and the library's own always, which serve the threads that the program
/// starts, the members of regions and the children of a fork; or whether its cores are taken by the library's
/// other teams at work. Waking such a team and joining it costs about 50 us on 8 threads; threads that spin,
/// as the runtime's do by default while calls follow one another, join in a few microseconds. The policy is
/// read once.
bool teams_sleep();

/// The threads on which a team of `threads` shares would run if it opened now, the caller among them: as many
/// as the cores leave beside the library's other teams at work, and 1 where every share would run on the
/// caller, one after another. It takes none, so a team opened later may get more or fewer.
Index threads_at_hand(Index threads);

/// Makes `teams_sleep` answer as under a policy whose teams sleep, or spin, from now on, for tests of what
/// each policy chooses.
void set_teams_sleep(bool sleep);

/// Makes the library's teams share `cores` cores from now on, as if the machine had so many; 0 gives back the
/// machine's. For tests of teams that run on fewer threads than they have shares.
void set_cores_for_teams(Index cores);

/// Share `rank` of `items` among `parts`; the first shares are longer by one.
constexpr Range thread_partition(Index parts, Index rank, Range items) {
  Index each = items.size() / parts, extra = items.size() % parts;
  Index first = items.first + each * rank + min(extra, rank);
  return {first, first + each + (rank < extra ? 1 : 0)};
}

class Barrier;

/// One thread's place among those that run a `parallel` body. By default, a thread alone.
class Team {
 public:
  Team() = default;
  Team(Index rank, Index size, Barrier* barrier) : rank_(rank), size_(size), barrier_(barrier) {}

  Index rank() const { return rank_; }
  Index size() const { return size_; }
  bool leads() const { return rank_ == 0; }

  Range share(Range items) const { return thread_partition(size_, rank_, items); }
  Range share(Index n) const { return share(Range{0, n}); }

  /// A share that starts a multiple of `unit` into the items.
  Range share(Range items, Index unit) const {
    auto [first, end] = share(ceil_div(items.size(), unit));
    return {min(items.first + first * unit, items.end), min(items.first + end * unit, items.end)};
  }

  /// Waits for the whole team. It is not OpenMP's barrier, so it never binds to a caller's region.
  void barrier() const;

 private:
  Index rank_ = 0;
  Index size_ = 1;
  Barrier* barrier_ = nullptr;
};

/// How many regions the library has opened, for tests of calls that must open none.
extern std::atomic<Index> regions_opened;

namespace detail {
void run_team(Index threads, void (*call)(const void* body, Team), const void* body);
}

/// Runs `body(team)` for each share of a team of at most `threads`; for one, without a region. Divide the
/// work by `team`, not by `threads`. The shares run on as many threads as the cores leave beside the
/// library's other teams, the caller's among them, so that several may run one after another on a thread. The
/// runtime's own team may hold idle threads besides, so use no OpenMP barrier or shared loop here.
template <class Body>
void parallel(Index threads, const Body& body) {
  if (threads <= 1) return body(Team{});
  detail::run_team(
      threads, [](const void* erased, Team team) { (*static_cast<const Body*>(erased))(team); }, &body);
}

/// Runs `body(share)` for every thread's share of 0, ..., n - 1 that is not empty.
template <class Body>
void parallel_shares(Index threads, Index n, const Body& body) {
  parallel(min(threads, n), [&](Team team) {
    if (Range share = team.share(n); !share.empty()) body(share);
  });
}

}  // namespace vorn
