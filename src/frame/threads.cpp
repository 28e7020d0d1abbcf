#include "frame/threads.h"

#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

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

/// A team of the library's own threads. The child of a fork runs these in place of the runtime's: the
/// runtime's threads stay behind in the parent, and its next region would wait for them for ever.
struct OwnTeam {
  void (*call)(const void*, Team);
  const void* body;
  Index size;
  Barrier* barrier;
  struct Pool* pool;
  Index levels;     ///< the leader's own levels
  int max_threads;  ///< the leader's thread count, which the members' nested calls see as well
  Index running;    ///< members besides the leader that have not finished
  std::mutex lock;
  std::condition_variable finished;
};

/// A thread that the library started, which waits in the pool for a team.
struct PoolThread {
  std::atomic<OwnTeam*> team = nullptr;
  Index rank = 0;
  PoolThread* next = nullptr;
};

/// The threads that wait for a team. None is ever ended, and a team of any size takes what it needs.
struct Pool {
  std::mutex lock;
  PoolThread* idle = nullptr;

  /// A list of up to `wanted` threads: idle ones, then new ones, as far as threads can be started.
  PoolThread* take(Index wanted);
  void give_back(PoolThread& thread);
};

/// How many of our own teams this thread is in, which the runtime's calls do not count.
constinit thread_local Index own_levels = 0;

Index active_level() { return omp_get_active_level() + own_levels; }
bool in_region() { return omp_in_parallel() || own_levels > 0; }

void take_part(const OwnTeam& team, Index rank) {
  Index levels = own_levels;
  own_levels = team.levels + 1;
  if (omp_get_max_threads() != team.max_threads) omp_set_num_threads(team.max_threads);
  team.call(team.body, Team{rank, team.size, team.barrier});
  own_levels = levels;
}

void* serve(void* erased) {
  PoolThread& self = *static_cast<PoolThread*>(erased);
  for (;;) {
    self.team.wait(nullptr, std::memory_order_acquire);
    OwnTeam& team = *self.team.load(std::memory_order_acquire);
    take_part(team, self.rank);
    self.team.store(nullptr, std::memory_order_relaxed);
    team.pool->give_back(self);
    std::lock_guard hold(team.lock);
    if (--team.running == 0) team.finished.notify_one();
  }
}

PoolThread* Pool::take(Index wanted) {
  PoolThread* list = nullptr;
  {
    std::lock_guard hold(lock);
    for (; wanted > 0 && idle != nullptr; --wanted) {
      PoolThread* thread = std::exchange(idle, idle->next);
      thread->next = std::exchange(list, thread);
    }
  }
  for (; wanted > 0; --wanted) {
    auto* thread = new (std::nothrow) PoolThread;
    if (thread == nullptr || !platform::start_thread(serve, thread)) {
      delete thread;
      break;
    }
    thread->next = std::exchange(list, thread);
  }
  return list;
}

void Pool::give_back(PoolThread& thread) {
  std::lock_guard hold(lock);
  thread.next = std::exchange(idle, &thread);
}

/// Its room, and the pool itself once the process is the child of a fork. A child's child starts afresh: the
/// threads of its parent's pool did not come with it, and the lock may have been held when it forked.
alignas(Pool) unsigned char pool_room[sizeof(Pool)];
constinit std::atomic<Pool*> own_pool = nullptr;

void forked() {
  own_pool.store(std::construct_at(reinterpret_cast<Pool*>(pool_room)), std::memory_order_relaxed);
}

[[maybe_unused]] const bool forks_watched = platform::on_fork_child(forked);

/// Runs the team on the caller's thread and on threads of the pool. If too few threads can be started, the
/// team is smaller: the work is divided by its size all the same.
void run_own_team(Pool& pool, Index threads, void (*call)(const void*, Team), const void* body) {
  Barrier barrier;
  OwnTeam team{.call = call,
               .body = body,
               .size = 1,
               .barrier = &barrier,
               .pool = &pool,
               .levels = own_levels,
               .max_threads = omp_get_max_threads(),
               .running = 0,
               .lock = {},
               .finished = {}};
  PoolThread* members = pool.take(threads - 1);
  for (PoolThread* member = members; member != nullptr; member = member->next) ++team.size;
  team.running = team.size - 1;
  Index rank = 1;
  // A member may be back in the pool before the list is walked to its end, so each link is read first.
  for (PoolThread *member = members, *next = nullptr; member != nullptr; member = next) {
    next = member->next;
    member->rank = rank++;
    member->team.store(&team, std::memory_order_release);
    member->team.notify_one();
  }
  take_part(team, 0);
  std::unique_lock hold(team.lock);
  team.finished.wait(hold, [&] { return team.running == 0; });
}

/// The team that a region opened now would ask for.
Index requested_team() {
  if (active_level() >= omp_get_max_active_levels()) return 1;
  return min(omp_get_max_threads(), omp_get_thread_limit());
}

/// Whether a region opened now gets the team it asks for. The runtime may shrink it if it adjusts team sizes,
/// or if a thread limit is in force and other teams already hold some of the threads that it allows. Our own
/// teams always get it.
bool gets_requested_team() {
  if (own_pool.load(std::memory_order_relaxed) != nullptr) return true;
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
  return min(ceil_div(size, grain), in_region() ? 1 : omp_get_max_threads());
}

namespace {

bool passive_policy() {
  std::string_view policy = platform::environment("OMP_WAIT_POLICY");
  while (!policy.empty() && (policy.front() == ' ' || policy.front() == '\t')) policy.remove_prefix(1);
  constexpr std::string_view passive = "passive";
  if (policy.size() < passive.size()) return false;
  return std::ranges::equal(policy.substr(0, passive.size()), passive,
                            [](char a, char b) { return (a | 0x20) == b; });
}

/// 1 if teams sleep, 0 if they spin, -1 until the environment is read.
constinit std::atomic<int> sleeping_teams = -1;

}  // namespace

bool teams_sleep() {
  int sleep = sleeping_teams.load(std::memory_order_relaxed);
  if (sleep < 0) sleeping_teams.store(sleep = passive_policy(), std::memory_order_relaxed);
  return sleep > 0;
}

void set_teams_sleep(bool sleep) { sleeping_teams.store(sleep, std::memory_order_relaxed); }

void Team::barrier() const {
  if (size_ > 1) barrier_->arrive_and_wait(size_);
}

// The runtime ends and starts threads whenever the size of its team changes. So the region always has the
// full size, and the threads that are not wanted pass straight through it.
void detail::run_team(Index threads, void (*call)(const void*, Team), const void* body) {
  if (requested_team() == 1) return call(body, Team{});
  regions_opened.fetch_add(1, std::memory_order_relaxed);
  if (Pool* pool = own_pool.load(std::memory_order_relaxed))
    return run_own_team(*pool, min(threads, requested_team()), call, body);
  Barrier barrier;
#pragma omp parallel
  {
    Index rank = omp_get_thread_num(), size = min(threads, omp_get_num_threads());
    if (rank < size) call(body, Team{rank, size, &barrier});
  }
}

}  // namespace vorn
