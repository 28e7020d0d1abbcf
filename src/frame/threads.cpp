#include "frame/threads.h"

#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/alignment.h"
#include "frame/omp_environment.h"
#include "frame/per_process.h"
#include "frame/platform/platform.h"

namespace vorn {

namespace {
class Ranks;
/// The shares that the calling thread runs one after another, in the team that it is running now; null if it
/// runs one share.
constinit thread_local Ranks* ranks_here = nullptr;
bool give_way(const Barrier& barrier, int round);
}  // namespace

/// It spins for a while and then sleeps. OpenMP's spins for milliseconds, which costs a whole time slice at
/// every step of a reduction as soon as two threads of the team have to share a core. But waking costs too,
/// and threads come out of a long step further apart; so it spins for half the step, within bounds. A share
/// that runs on a thread with other shares of its team lets one of those run while it waits.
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
    if (ranks_here != nullptr && give_way(*this, round)) return;
    wait_open(round, arrival + std::clamp(step / 2, shortest_spin, longest_spin));
  }

  bool opened(int round) const { return round_.load(std::memory_order_acquire) != round; }

  /// Spins until `deadline`, then sleeps, until the round after `round` opens.
  void wait_open(int round, std::int64_t deadline) const {
    while (round_ == round && platform::nanoseconds() < deadline) __builtin_ia32_pause();
    if (round_ == round) round_.wait(round);
  }

  /// Waits as a share does that has nothing else to run.
  void wait_open(int round) const { wait_open(round, platform::nanoseconds() + shortest_spin); }

 private:
  static constexpr std::int64_t shortest_spin = 30'000, longest_spin = 300'000;  // nanoseconds

  alignas(cache_line_bytes) std::atomic<Index> arrived_ = 0;
  alignas(cache_line_bytes) std::atomic<int> round_ = 0;
  /// Read before arriving, and written only when all have arrived.
  std::int64_t opened_at_ = platform::nanoseconds();
};

constinit std::atomic<Index> regions_opened = 0;

namespace {

/// A team of the library's own threads. They serve where the runtime's cannot: in the child of a fork, where
/// the runtime's threads stayed behind in the parent and its next region would wait for them for ever, and
/// where the runtime would have to start threads that it may not get, which would end the program. As they
/// outlive the threads that call, they also serve a new calling thread without starting any. They follow the
/// runtime's settings, so that a team has the size and the members see the counts that they would have on
/// the runtime's threads. A team of the runtime's threads that runs its shares on fewer of them describes
/// its shares so too.
struct OwnTeam {
  void (*call)(const void*, Team);
  const void* body;
  Index size;     ///< the shares, which divide the work
  Index threads;  ///< the threads that run them, the leader among them: ranks i, i + threads, ... on the i-th
  void* const* stacks;  ///< where threads run more than one share: a stack for each share after their first
  Barrier* barrier;
  struct Pool* pool;
  Index levels;         ///< the members' nesting levels, as the runtime counts them
  Index active_levels;  ///< of those, the teams of more than one thread
  int threads_inside;   ///< the thread count that the members' own calls see
  bool dynamic;         ///< the leader's other settings, which the runtime gives the members as well
  int max_active_levels;
  std::atomic<Index>* busy;  ///< the threads that the leader's group holds, under a thread limit
  Index region;              ///< the team that the runtime would start, members without work among them
  Index working;             ///< of those, the members with work
  Index allowed;             ///< the threads that the team may hold under a thread limit; 0 if not known
  Index running;             ///< members besides the leader that have not finished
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

/// How many of our own teams this thread is in, which the runtime's calls do not count, and the count of
/// threads that its group holds where a thread limit is in force.
constinit thread_local Index own_levels = 0, own_active_levels = 0;
constinit thread_local std::atomic<Index>* group_busy = nullptr;

/// The threads that this thread and the teams that it opens may hold under a thread limit, where it is a
/// member of a team of the library's in a group that the library alone has formed; 0 where that is not
/// known. Shared out so among the members of a team, the inner teams get the same threads whichever asks
/// first, and so divide their work the same way in every run.
constinit thread_local Index threads_allowed = 0;

Index level() { return omp_get_level() + own_levels; }
Index active_level() { return omp_get_active_level() + own_active_levels; }
bool in_region() { return omp_in_parallel() || own_active_levels > 0; }
bool thread_limited() { return omp_get_thread_limit() < std::numeric_limits<int>::max(); }

/// What a team that this thread opens now may hold under a thread limit: at the top of a thread outside
/// every region, what the limit allows; 0 if not known.
Index allowed_now() {
  if (!thread_limited()) return 0;
  return threads_allowed > 0 ? threads_allowed : level() == 0 ? Index{omp_get_thread_limit()} : 0;
}

/// What member `rank` of a team of `region` threads, of which the first `working` have work, may hold when
/// the team may hold `allowed`: a member without work holds itself, and the others share what is left, the
/// first ones one more.
Index member_allowed(Index allowed, Index region, Index working, Index rank) {
  if (allowed == 0) return 0;
  if (rank >= working) return 1;
  const Index left = allowed - (region - working);
  return left / working + (rank < left % working ? 1 : 0);
}

/// No team is larger. The runtime lays out a team's start on the stack of the thread that opens it, and
/// crashes there when the team is very large.
constexpr Index largest_team = 256;

/// Whether this thread is counted among the library's threads at work: while it runs shares of a team.
constinit thread_local bool counted_at_work = false;

/// The stack of a share that runs beside others on one thread: that of the runtime's threads, where it is
/// set.
std::size_t share_stack_bytes() {
  const std::size_t bytes = runtime_stack_bytes();
  return bytes != 0 ? bytes / 64 * 64 : std::size_t{1} << 20;
}

/// The shares of a team that one thread runs: ranks `first`, `first + step`, ... The first runs on the
/// thread's own stack. A share that waits at the team's barrier lets another run, which starts on a stack of
/// its own, or resumes where its round has opened; and a stack whose share has finished takes the next.
class Ranks {
 public:
  /// The shares of the team's `first`-th thread, whose stacks follow those of the threads before it: one
  /// fewer than their shares each.
  Ranks(const OwnTeam& team, Index first)
      : team_(team), first_(first), count_(ceil_div(team.size - first, team.threads)), stacks_(team.stacks) {
    for (Index i = 0; i < first; ++i) stacks_ += ceil_div(team.size - i, team.threads) - 1;
  }

  void run() {
    Ranks* outer = std::exchange(ranks_here, this);
    slots_[0] = &own_;
    work();
    own_.state = State::draining;
    while (live_ > 0)
      if (!switch_away()) wait_for_a_round();
    ranks_here = outer;
  }

  bool waits_at(const Barrier& barrier) const { return &barrier == team_.barrier; }

  /// The running share waits for the barrier's `round` to open.
  void give_way(int round) {
    Slot& self = *slots_[current_];
    self.state = State::waiting;
    self.round = round;
    if (!switch_away()) team_.barrier->wait_open(round);
    self.state = State::running;
  }

 private:
  enum class State { running, waiting, draining, done };
  struct Slot {
    platform::Context context;
    State state = State::running;
    int round = 0;
    Index allowed = 0;
  };
  /// Where a stack keeps its slot, below what the share uses.
  static constexpr std::size_t slot_room = round_up(sizeof(Slot), 64);

  void work() {
    while (started_ < count_) {
      const Index rank = first_ + team_.threads * started_++;
      threads_allowed = member_allowed(team_.allowed, team_.region, team_.working, rank);
      team_.call(team_.body, Team{rank, team_.size, team_.barrier});
    }
  }

  bool can_run(const Slot& slot) const {
    return slot.state == State::draining ||
           (slot.state == State::waiting && team_.barrier->opened(slot.round));
  }

  /// A slot other than the running one that can go on, or that starts the next share; -1 if none.
  Index runnable() {
    for (Index i = 0; i < slots_used_; ++i)
      if (i != current_ && can_run(*slots_[i])) return i;
    if (started_ == count_) return -1;
    auto* block = static_cast<unsigned char*>(stacks_[slots_used_ - 1]);
    Slot* slot = new (block) Slot;
    platform::prepare_context(slot->context, block + slot_room, share_stack_bytes() - slot_room, run_fiber,
                              this);
    slots_[slots_used_] = slot;
    ++live_;
    return slots_used_++;
  }

  /// Switches to another slot that can run; false if there is none. Returns when this one is resumed.
  bool switch_away() {
    const Index next = runnable();
    if (next < 0) return false;
    Slot& self = *slots_[current_];
    self.allowed = threads_allowed;
    current_ = next;
    platform::switch_context(self.context, slots_[next]->context);
    threads_allowed = self.allowed;
    return true;
  }

  void wait_for_a_round() const {
    for (Index i = 0; i < slots_used_; ++i)
      if (slots_[i]->state == State::waiting) return team_.barrier->wait_open(slots_[i]->round);
  }

  static void run_fiber(void* erased) {
    Ranks& ranks = *static_cast<Ranks*>(erased);
    ranks.work();
    ranks.slots_[ranks.current_]->state = State::done;
    --ranks.live_;
    while (!ranks.switch_away()) ranks.wait_for_a_round();
    __builtin_unreachable();
  }

  const OwnTeam& team_;
  const Index first_, count_;
  void* const* stacks_;
  Index started_ = 0, live_ = 0, current_ = 0, slots_used_ = 1;
  Slot own_;
  Slot* slots_[largest_team];
};

bool give_way(const Barrier& barrier, int round) {
  if (!ranks_here->waits_at(barrier)) return false;
  ranks_here->give_way(round);
  return true;
}

/// Runs this thread's shares of the team, the `index`-th of its threads.
void take_part(const OwnTeam& team, Index index) {
  Index levels = own_levels, active_levels = own_active_levels, allowed = threads_allowed;
  std::atomic<Index>* busy = group_busy;
  Ranks* ranks = std::exchange(ranks_here, nullptr);
  const bool counted = std::exchange(counted_at_work, true);
  int threads = omp_get_max_threads();
  own_levels = team.levels - omp_get_level();
  own_active_levels = team.active_levels - omp_get_active_level();
  group_busy = team.busy;
  if (threads != team.threads_inside) omp_set_num_threads(team.threads_inside);
  if (omp_get_dynamic() != team.dynamic) omp_set_dynamic(team.dynamic);
  if (omp_get_max_active_levels() != team.max_active_levels)
    omp_set_max_active_levels(team.max_active_levels);
  if (team.threads == team.size) {
    threads_allowed = member_allowed(team.allowed, team.region, team.working, index);
    team.call(team.body, Team{index, team.size, team.barrier});
  } else {
    Ranks(team, index).run();
  }
  own_levels = levels;
  own_active_levels = active_levels;
  group_busy = busy;
  threads_allowed = allowed;
  counted_at_work = counted;
  ranks_here = ranks;
  if (index == 0 && omp_get_max_threads() != threads) omp_set_num_threads(threads);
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

/// The processors of all the runtime's places where it binds its threads to places, or none. The pool's
/// threads run on all of them: the thread that starts them may be bound to one.
std::span<const int> processors_of_places() {
  static const std::vector<int> processors = [] {
    std::vector<int> all;
    if (omp_get_proc_bind() == omp_proc_bind_false) return all;
    for (int place = 0; place < omp_get_num_places(); ++place) {
      std::vector<int> ids(omp_get_place_num_procs(place));
      omp_get_place_proc_ids(place, ids.data());
      all.insert(all.end(), ids.begin(), ids.end());
    }
    return all;
  }();
  return processors;
}

PoolThread* Pool::take(Index wanted) {
  PoolThread* list = nullptr;
  // A team on its caller alone, as those of program threads calling at once mostly are, takes no lock.
  if (wanted <= 0) return list;
  {
    std::lock_guard hold(lock);
    for (; wanted > 0 && idle != nullptr; --wanted) {
      PoolThread* thread = std::exchange(idle, idle->next);
      thread->next = std::exchange(list, thread);
    }
  }
  const platform::ThreadShape shape{.stack_bytes = runtime_stack_bytes(),
                                    .processors = processors_of_places()};
  for (; wanted > 0; --wanted) {
    auto* thread = new (std::nothrow) PoolThread;
    if (thread == nullptr || !platform::start_thread(serve, thread, shape)) {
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

/// What a process knows of its threads. A child of a fork must find that it has neither the runtime's threads
/// nor its parent's pool, also where it forked by the system call itself, which runs no handlers.
struct ProcessMarks {
  std::atomic<int> runtime_threads_here;
  std::atomic<int> pool_state;                 ///< 0 until the pool is built, 1 while it is, 2 after
  std::atomic<std::uint64_t> threads_at_work;  ///< the threads of the library's teams, their leaders among
                                               ///< them, and above them the count of the teams
  std::atomic<bool> stacks_taken;              ///< held while a thread takes or gives back spare stacks
  void* spare_stacks;  ///< stacks of shares that teams have given back, each linked by its first word
};

/// The process that loads the library has the runtime's threads.
struct Marks : PerProcess<ProcessMarks> {
  Marks() { here().runtime_threads_here.store(1, std::memory_order_relaxed); }
};

Marks process_marks;

alignas(Pool) unsigned char pool_room[sizeof(Pool)];

/// The pool of this process, built by the first of its threads that asks. Only a new process finds the pool
/// unbuilt again: a child builds its own over its parent's, whose threads did not come along.
Pool& own_pool() {
  auto* pool = reinterpret_cast<Pool*>(pool_room);
  std::atomic<int>& state = process_marks.here().pool_state;
  int seen = state.load(std::memory_order_acquire);
  if (seen == 0 && state.compare_exchange_strong(seen, 1, std::memory_order_acquire)) {
    std::construct_at(pool);
    state.store(2, std::memory_order_release);
    state.notify_all();
  }
  while ((seen = state.load(std::memory_order_acquire)) != 2) state.wait(seen, std::memory_order_acquire);
  return *pool;
}

/// The cores that the library's teams share; 0 until first asked.
constinit std::atomic<Index> cores_for_teams = 0;

Index cores() {
  Index cores = cores_for_teams.load(std::memory_order_relaxed);
  if (cores == 0)
    cores_for_teams.store(cores = max(Index{1}, Index{omp_get_num_procs()}), std::memory_order_relaxed);
  return cores;
}

/// The count of the library's threads at work, and of the teams among which they are, in one word.
constexpr std::uint64_t one_team = std::uint64_t{1} << 32;

/// The cores that the program's regions around this thread leave each of their members: as all of them may
/// call at once, each takes no more than an even part. Ours count their members at work instead.
Index cores_for_member() {
  Index members = 1;
  for (int level = 1; level <= omp_get_level(); ++level) members *= omp_get_team_size(level);
  return max(Index{1}, cores() / members);
}

/// The threads that a team that wants `wanted` gets while the library's teams at work are as `seen` says.
Index threads_left(Index wanted, std::uint64_t seen) {
  const Index cores_left = cores() - (counted_at_work ? 0 : 1);
  const Index threads = static_cast<Index>(seen & (one_team - 1)), teams = static_cast<Index>(seen >> 32);
  return 1 + std::clamp(min(cores_left - threads, cores() / (teams + 1) - 1), Index{0}, wanted - 1);
}

/// Takes threads for a team that wants `wanted`: those that the cores leave beside the library's other
/// threads at work, no more than a fair part of the cores among the teams at work, or among the members of
/// the program's regions around the caller, and always the caller. The caller counts as one of them, unless
/// it is at work in a team already.
Index take_threads(Index wanted) {
  if (!counted_at_work) wanted = min(wanted, cores_for_member());
  std::atomic<std::uint64_t>& at_work = process_marks.here().threads_at_work;
  const Index self = counted_at_work ? 0 : 1;
  std::uint64_t seen = at_work.load(std::memory_order_relaxed);
  Index taken;
  do {
    taken = threads_left(wanted, seen);
  } while (!at_work.compare_exchange_weak(seen, seen + one_team + std::uint64_t(taken - 1 + self),
                                          std::memory_order_relaxed));
  return taken;
}

void give_back_threads(Index taken) {
  process_marks.here().threads_at_work.fetch_sub(
      one_team + std::uint64_t(taken - 1 + (counted_at_work ? 0 : 1)), std::memory_order_relaxed);
}

class SpareStacks {
 public:
  SpareStacks() : marks_(process_marks.here()) {
    while (marks_.stacks_taken.exchange(true, std::memory_order_acquire)) __builtin_ia32_pause();
  }
  ~SpareStacks() { marks_.stacks_taken.store(false, std::memory_order_release); }

  /// Fills `stacks` with spare ones, or new ones; false, with all given back, if memory runs out.
  bool take(std::span<void*> stacks) {
    for (std::size_t i = 0; i < stacks.size(); ++i) {
      void* stack = marks_.spare_stacks;
      if (stack != nullptr)
        marks_.spare_stacks = *static_cast<void**>(stack);
      else
        stack = platform::stack_pages(share_stack_bytes());
      if (stack == nullptr) {
        give_back(stacks.first(i));
        return false;
      }
      stacks[i] = stack;
    }
    return true;
  }

  void give_back(std::span<void* const> stacks) {
    for (void* stack : stacks) *static_cast<void**>(stack) = std::exchange(marks_.spare_stacks, stack);
  }

 private:
  ProcessMarks& marks_;
};

/// Whether every team of this thread runs on our own pool's threads: in the child of a fork, and inside one
/// of our own teams.
bool runs_own_teams() {
  return own_levels > 0 || process_marks.here().runtime_threads_here.load(std::memory_order_relaxed) == 0;
}

/// Whether this thread's teams may run on the runtime's threads: only the process's first thread outside
/// every region. The runtime's threads spin while they wait for the next region, which makes them quick to
/// wake for one thread that calls in turn; but the runtime gives each thread of the program, and each member
/// of a region, a team of its own, and their spinning takes the cores from the others. A thread that the
/// program starts would also take its team with it when it ends. Ours sleep, and outlive the threads that
/// call.
bool runtime_teams_here() {
  static constinit thread_local signed char first = -1;
  if (runs_own_teams() || omp_get_level() > 0) return false;
  if (first < 0) first = platform::first_thread() ? 1 : 0;
  return first == 1;
}

/// The largest team that the runtime has had for this thread outside any region. It keeps their threads for
/// the thread's next regions, and starts none for a team that is no larger.
constinit thread_local Index runtime_team_kept = 1;

/// The teams that this thread is still to run on our own threads before it tries the runtime again for a
/// larger one, after a trial that failed.
constinit thread_local Index own_teams_before_trial = 0;
constexpr Index own_teams_between_trials = 64;

/// Notes the team that this thread leads, if it leads a region of the program's outside any other: the
/// runtime keeps those threads for it.
void note_team_around() {
  if (omp_get_level() == 1 && omp_get_thread_num() == 0)
    runtime_team_kept = max(runtime_team_kept, Index{omp_get_num_threads()});
}

/// What asks for a team that may need new threads: a team, which takes one of the turns that the thread is
/// to run on ours before it tries the runtime again, or a count of the team that one would get, which takes
/// none.
enum class Trial { team, count };

/// Whether the runtime keeps threads for a team of `size` of this thread, and so starts none for it.
bool runtime_keeps_team(Index size) { return runtime_teams_here() && size <= runtime_team_kept; }

/// Whether a team of `size` of this thread runs on the runtime's threads. The runtime ends the program when
/// it cannot start a thread, so a team that may need new ones is first tried with threads of the same stack.
/// Memory that other threads take between that and the region itself can still fail the region. No failure
/// is kept: a later trial may pass.
bool runtime_runs_team(Index size, Trial trial) {
  if (runtime_keeps_team(size)) return true;
  if (!runtime_teams_here()) return false;
  if (own_teams_before_trial > 0) {
    if (trial == Trial::team) --own_teams_before_trial;
    return false;
  }
  if (platform::threads_that_start(size - 1, runtime_stack_bytes()) < size - 1) {
    own_teams_before_trial = own_teams_between_trials;
    return false;
  }
  runtime_team_kept = size;
  return true;
}

/// The team that the runtime would give a region that asks for `requested` threads, as long as no thread of
/// the group is held: fewer under dynamic adjustment, where it leaves out the load of the last 15 minutes.
Index adjusted_team(Index requested) {
  if (!omp_get_dynamic()) return requested;
  Index processors = min(Index{omp_get_num_procs()}, max_threads());
  double load = platform::load_average();
  Index busy = load < 0 ? 0 : static_cast<Index>(load + 0.1);
  return min(requested, busy >= processors ? 1 : processors - busy);
}

/// The threads of this thread's group, where a thread limit is in force: those that our own teams around it
/// hold, or else those of the runtime's teams around it, counted as the runtime counts them. In the child of
/// a fork the runtime's threads stayed behind, but their teams still hold them.
Index threads_held(const std::atomic<Index>* busy) {
  if (busy != nullptr) return busy->load(std::memory_order_relaxed);
  Index held = 1;
  for (int level = 1; level <= omp_get_level(); ++level) held += omp_get_team_size(level) - 1;
  return held;
}

/// The largest team that a thread limit leaves when the group holds `held` threads.
Index team_left(Index size, Index held) {
  return max(Index{1}, min(size, omp_get_thread_limit() - held + 1));
}

/// The size of our own team that asks for `requested`. Under a thread limit a nested team gets what the
/// others leave, unless it knows what it may hold.
Index own_team_size(Index requested) {
  Index size = adjusted_team(requested);
  return thread_limited() && allowed_now() == 0 ? team_left(size, threads_held(group_busy)) : size;
}

/// Runs the team on the caller's thread and on up to `taken` - 1 threads of the pool. Where it gets fewer
/// threads than shares, some threads run several of them, each share on a stack of its own. If memory runs
/// out for those, the team is as large as the threads: the work is divided by its size all the same.
void run_own_team(Index requested, Index threads, Index taken, void (*call)(const void*, Team),
                  const void* body) {
  Pool& pool = own_pool();
  // The whole team that the runtime would start holds threads of the group, even those without work.
  std::atomic<Index> busy_in_group = 0;
  std::atomic<Index>* busy = group_busy;
  Index region = adjusted_team(requested);
  if (thread_limited() && busy == nullptr) {
    const Index held = threads_held(nullptr);
    region = team_left(region, held);
    busy_in_group = held + region - 1;
    busy = &busy_in_group;
  } else if (thread_limited()) {
    const Index adjusted = region;
    Index held = busy->load();
    do region = team_left(adjusted, held);
    while (!busy->compare_exchange_weak(held, held + region - 1));
  }
  const Index shares = min(threads, region);
  PoolThread* members = pool.take(min(taken, shares) - 1);
  Index team_threads = 1;
  for (PoolThread* member = members; member != nullptr; member = member->next) ++team_threads;
  void* stacks[largest_team];
  const std::span<void*> share_stacks{stacks, static_cast<std::size_t>(shares - team_threads)};
  const bool shared = !share_stacks.empty() && SpareStacks().take(share_stacks);
  Barrier barrier;
  OwnTeam team{.call = call,
               .body = body,
               .size = shared ? shares : team_threads,
               .threads = team_threads,
               .stacks = stacks,
               .barrier = &barrier,
               .pool = &pool,
               .levels = level() + 1,
               .active_levels = active_level(),
               .threads_inside = static_cast<int>(threads_at_level(level() + 1, omp_get_max_threads())),
               .dynamic = omp_get_dynamic() != 0,
               .max_active_levels = omp_get_max_active_levels(),
               .busy = busy,
               .region = region,
               .working = shares,
               .allowed = allowed_now(),
               .running = team_threads - 1,
               .lock = {},
               .finished = {}};
  if (team.size > 1) ++team.active_levels;
  Index index = 1;
  // A member may be back in the pool before the list is walked to its end, so each link is read first.
  for (PoolThread *member = members, *next = nullptr; member != nullptr; member = next) {
    next = member->next;
    member->rank = index++;
    member->team.store(&team, std::memory_order_release);
    member->team.notify_one();
  }
  take_part(team, 0);
  {
    std::unique_lock hold(team.lock);
    team.finished.wait(hold, [&] { return team.running == 0; });
  }
  if (shared) SpareStacks().give_back(share_stacks);
  if (busy != &busy_in_group && busy != nullptr && thread_limited()) busy->fetch_sub(region - 1);
}

/// The team that a region opened now would ask for.
Index requested_team() {
  if (active_level() >= omp_get_max_active_levels()) return 1;
  const Index size = min(min(max_threads(), Index{omp_get_thread_limit()}), largest_team),
              allowed = allowed_now();
  return allowed > 0 ? min(size, allowed) : size;
}

/// Whether a region of the runtime opened now gets the team it asks for. It may shrink it if it adjusts team
/// sizes, or if a thread limit is in force and other teams already hold some of the threads that it allows,
/// unless the team asks for no more than its share.
bool gets_requested_team() {
  return !omp_get_dynamic() && !(thread_limited() && omp_get_level() > 0 && allowed_now() == 0);
}

}  // namespace

Index max_threads() { return max(Index{1}, Index{omp_get_max_threads()}); }

Index ompaaz() {
  note_team_around();
  Index requested = requested_team();
  if (requested == 1) return 1;
  if (runs_own_teams()) return own_team_size(requested);
  if (gets_requested_team()) return requested;
  if (!runtime_runs_team(requested, Trial::count)) return own_team_size(requested);
  regions_opened.fetch_add(1, std::memory_order_relaxed);
  Index team = 1;
#pragma omp parallel num_threads(requested)
  if (omp_get_thread_num() == 0) team = omp_get_num_threads();
  return team;
}

Index threads_for_work(Index size, Index grain) {
  note_team_around();
  return min(ceil_div(size, grain), in_region() ? requested_team() : min(max_threads(), largest_team));
}

namespace {

/// 1 if teams sleep, 0 if they spin, -1 until the environment is read.
constinit std::atomic<int> sleeping_teams = -1;

}  // namespace

bool teams_sleep() {
  int sleep = sleeping_teams.load(std::memory_order_relaxed);
  if (sleep < 0)
    sleeping_teams.store(sleep = passive_wait_policy(platform::environment("OMP_WAIT_POLICY")),
                         std::memory_order_relaxed);
  return sleep > 0 || !runtime_teams_here() ||
         process_marks.here().threads_at_work.load(std::memory_order_relaxed) != 0;
}

void set_teams_sleep(bool sleep) { sleeping_teams.store(sleep, std::memory_order_relaxed); }

void Team::barrier() const {
  if (size_ > 1) barrier_->arrive_and_wait(size_);
}
namespace {

// The runtime ends and starts threads whenever the size of its team changes. So the region always has the
// full size, and the threads that are not wanted pass straight through it. Where the cores leave `taken`
// threads for more shares, the first `taken` run them as ours do, each share on a stack of its own; if memory
// runs out for those, or the region is smaller than asked, every share runs on a thread of its own.
void run_runtime_team(Index requested, Index threads, Index taken, void (*call)(const void* body, Team),
                      const void* body) {
  Barrier barrier;
  const Index allowed = allowed_now(), shares = min(threads, requested);
  void* stacks[largest_team];
  const std::span<void*> share_stacks{stacks, static_cast<std::size_t>(max(Index{0}, shares - taken))};
  const bool shared = !share_stacks.empty() && SpareStacks().take(share_stacks);
  const OwnTeam team{.call = call,
                     .body = body,
                     .size = shares,
                     .threads = taken,
                     .stacks = stacks,
                     .barrier = &barrier,
                     .pool = nullptr,
                     .levels = 0,
                     .active_levels = 0,
                     .threads_inside = 0,
                     .dynamic = false,
                     .max_active_levels = 0,
                     .busy = nullptr,
                     .region = requested,
                     .working = shares,
                     .allowed = allowed,
                     .running = 0,
                     .lock = {},
                     .finished = {}};
#pragma omp parallel num_threads(requested)
  {
    Index rank = omp_get_thread_num(), region = omp_get_num_threads(), size = min(threads, region);
    const bool several = shared && region == requested;
    if (rank < (several ? taken : size)) {
      const Index outer = threads_allowed;
      Ranks* ranks = std::exchange(ranks_here, nullptr);
      const bool counted = std::exchange(counted_at_work, true);
      if (several) {
        Ranks(team, rank).run();
      } else {
        threads_allowed = member_allowed(allowed, region, size, rank);
        call(body, Team{rank, size, &barrier});
      }
      threads_allowed = outer;
      ranks_here = ranks;
      counted_at_work = counted;
    }
  }
  if (shared) SpareStacks().give_back(share_stacks);
}

}  // namespace

// A team that would put more of the library's threads to work than there are cores runs on fewer, down to the
// caller alone; its shares stay as many as the settings give, so that its results do not change.
void detail::run_team(Index threads, void (*call)(const void* body, Team), const void* body) {
  note_team_around();
  Index requested = requested_team();
  if (requested == 1) return call(body, Team{});
  regions_opened.fetch_add(1, std::memory_order_relaxed);
  const Index wanted = min(threads, requested), taken = take_threads(wanted);
  // On fewer threads than it wants, a team runs on the runtime's only where the runtime keeps them already,
  // as it does for the leader of a region of the program's: ours may have to start threads, and the runtime
  // would start a whole team. A team on its caller alone opens no region.
  const bool runtime = taken == wanted ? runtime_runs_team(requested, Trial::team)
                                       : taken > 1 && runtime_keeps_team(requested);
  if (runtime)
    run_runtime_team(requested, threads, taken, call, body);
  else
    run_own_team(requested, threads, taken, call, body);
  give_back_threads(taken);
}

Index threads_at_hand(Index threads) {
  Index wanted = min(threads, requested_team());
  if (wanted <= 1) return 1;
  if (!counted_at_work) wanted = min(wanted, cores_for_member());
  return threads_left(wanted, process_marks.here().threads_at_work.load(std::memory_order_relaxed));
}

void set_cores_for_teams(Index cores) { cores_for_teams.store(cores, std::memory_order_relaxed); }

}  // namespace vorn
