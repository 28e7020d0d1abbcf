#include "frame/threads.h"

#include <omp.h>

namespace vorn {
namespace {

void region_barrier() {
#pragma omp barrier
}

}  // namespace

constinit std::atomic<Index> regions_opened = 0;

Index ompaaz() {
  if (omp_get_active_level() >= omp_get_max_active_levels()) return 1;
  return min(omp_get_max_threads(), omp_get_thread_limit());
}

Index threads_for_work(Index size, Index grain) {
  return min(ceil_div(size, grain), omp_in_parallel() ? 1 : omp_get_max_threads());
}

void Team::barrier() const {
  if (size_ == 1) return;
  ++*barriers_;
  region_barrier();
}

// The runtime ends and starts threads whenever the size of its team changes. So the region always has the
// full size, and the threads that are not wanted only attend the barriers, until the one that the leader
// names last.
void detail::run_team(Index threads, void (*call)(const void*, Team), const void* body) {
  if (ompaaz() == 1) return call(body, Team{});
  regions_opened.fetch_add(1, std::memory_order_relaxed);
  std::atomic<Index> last_barrier = 0;
#pragma omp parallel
  {
    Index rank = omp_get_thread_num(), present = omp_get_num_threads(), size = min(threads, present);
    Index barriers = 0;
    if (rank < size) {
      call(body, Team{rank, size, &barriers});
      if (rank == 0) last_barrier = barriers + 1;
      if (size < present) region_barrier();
    } else {
      do region_barrier();
      while (++barriers != last_barrier);
    }
  }
}

}  // namespace vorn
