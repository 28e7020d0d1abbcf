#include "frame/threads.h"

#include <omp.h>

#include <algorithm>
#include <limits>

#include "frame/alignment.h"
#include "frame/platform/platform.h"

namespace vorn {

/// It spins for a while and then sleeps. OpenMP's spins for milliseconds, which costs a whole time slice at
/// every step of a reduction as soon as two threads of the team have to share a core. But waking costs too,
/// and threads come out of a long step further apart; so it spins for half the step, within bounds.
class Barrier {
 public:
  void arrive_and_wait(Index threads) {
    const int round = round_;
    const std::int64_t arrival = platform::nanoseconds(), step = arrival - opened_at_;
    if (++arrived_ == threads) {
      arrived_.store(0, std::memory_order_relaxed);
      opened_at_ = arrival;
      ++round_;
      return round_.notify_all();
    }
    const std::int64_t deadline = arrival + std::clamp(step / 2, shortest_spin, longest_spin);
    while (round_ == round && platform::nanoseconds() < deadline) __builtin_ia32_pause();
    if (round_ == round) round_.wait(round);
  }

 private:
  static constexpr std::int64_t shortest_spin = 30'000, longest_spin = 300'000;  // nanoseconds

  alignas(cache_line_bytes) std::atomic<Index> arrived_ = 0;
  alignas(cache_line_bytes) std::atomic<int> round_ = 0;
  /// Read before arriving, and written only when all have arrived.
  std::int64_t opened_at_ = platform::nanoseconds();
};

constinit std::atomic<Index> regions_opened = 0;

namespace {

/// The team that a region opened now would ask for.
Index requested_team() {
  if (omp_get_active_level() >= omp_get_max_active_levels()) return 1;
  return min(omp_get_max_threads(), omp_get_thread_limit());
}

/// Whether a region opened now gets the team it asks for. The runtime may shrink it if it adjusts team sizes,
/// or if a thread limit is in force and other teams already hold some of the threads that it allows.
bool gets_requested_team() {
  bool limited = omp_get_thread_limit() < std::numeric_limits<int>::max();
  return !omp_get_dynamic() && !(limited && omp_get_level() > 0);
}

}  // namespace

Index ompaaz() {
  Index requested = requested_team();
  if (requested == 1 || gets_requested_team()) return requested;
  regions_opened.fetch_add(1, std::memory_order_relaxed);
  Index team = 1;
#pragma omp parallel
  if (omp_get_thread_num() == 0) team = omp_get_num_threads();
  return team;
}

Index threads_for_work(Index size, Index grain) {
  return min(ceil_div(size, grain), omp_in_parallel() ? 1 : omp_get_max_threads());
}

void Team::barrier() const {
  if (size_ > 1) barrier_->arrive_and_wait(size_);
}

// The runtime ends and starts threads whenever the size of its team changes. So the region always has the
// full size, and the threads that are not wanted pass straight through it.
void detail::run_team(Index threads, void (*call)(const void*, Team), const void* body) {
  if (requested_team() == 1) return call(body, Team{});
  regions_opened.fetch_add(1, std::memory_order_relaxed);
  Barrier barrier;
#pragma omp parallel
  {
    Index rank = omp_get_thread_num(), size = min(threads, omp_get_num_threads());
    if (rank < size) call(body, Team{rank, size, &barrier});
  }
}

}  // namespace vorn
