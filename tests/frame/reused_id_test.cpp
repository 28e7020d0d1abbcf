// A process that has the id of another whose memory it holds: the first process of a new pid namespace has id
// 1, as its parent may, and a process may get the id of one that has died. It must not take the other's
// threads, or a reserve that the other held, for its own. The child is made by the system call itself, which
// runs no fork handlers, as container runtimes make it; where NO_WIPEONFORK is set, the system seems too old
// to clear memory for a child, and the child comes from fork(). Run also where the system refuses timers.
#include <errno.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "blas/gemm/cgemm/region.h"
#include "frame/platform/platform.h"
#include "frame/threads.h"
#include "support/child.h"
#include "support/process_timers.h"
#include "support/refused_calls.h"
#include "support/settings.h"

/// The library's madvise: where NO_WIPEONFORK is set, the system cannot clear memory for a child.
extern "C" int madvise(void* address, std::size_t length, int advice) {
  if (advice == MADV_WIPEONFORK && std::getenv("NO_WIPEONFORK") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_madvise, address, length, advice));
}

namespace vorn::test {
namespace {

/// What a child gives when the system could not make the case.
constexpr int cannot_make = 77;

/// The id that the next child of `with_id` is to have; 0: it starts a new pid namespace, where it has id 1.
pid_t wanted_id = 0;
bool refused = false;

/// A child made by the system call itself, with the id `wanted_id`.
pid_t cloned_with_id() {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  if (wanted_id == 0) {
    args.flags = CLONE_NEWPID;
  } else {
    args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted_id);
    args.set_tid_size = 1;
  }
  // The id is free once the dead process has been waited for.
  auto child = static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
  for (int tries = 0; child < 0 && errno == EEXIST && tries < 2000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    child = static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
  }
  return child;
}

/// A child made by the system call itself, which runs no fork handlers.
pid_t cloned() {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  return static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
}

/// A child of fork() with the id `wanted_id`: the system gives the id after the last one given.
pid_t forked_with_id() {
  if (wanted_id == 0) return unshare(CLONE_NEWPID) == 0 ? fork() : -1;
  for (int tries = 0; tries < 2000; ++tries) {
    std::FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (last == nullptr) return -1;
    std::fprintf(last, "%d", wanted_id - 1);
    if (std::fclose(last) != 0) return -1;
    const pid_t child = fork();
    if (child == 0 && getpid() != wanted_id) _exit(0);
    if (child <= 0 || child == wanted_id) return child;
    waitpid(child, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

/// Whether a child comes from the system call itself where the system cannot clear memory for it, as from
/// fork() it can then be told apart by the handlers alone.
bool by_system_call = false;

/// The ways a child is made in this run: the system call alone where memory is cleared for a child, and
/// both where it is not.
std::vector<bool> ways_to_make() {
  if (std::getenv("NO_WIPEONFORK") == nullptr) return {true};
  return {false, true};
}

/// Longer than a clock tick, within which a child's start cannot be told from its parent's.
void wait_a_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(3000 / sysconf(_SC_CLK_TCK))); }

pid_t with_id() {
  const pid_t child =
      std::getenv("NO_WIPEONFORK") != nullptr && !by_system_call ? forked_with_id() : cloned_with_id();
  refused = child < 0;
  return child;
}

/// Runs `first` in a process, and then `second` in a child of it that has the same id: as the first of a
/// new pid namespace where the first is too, or else after the first has died. Gives what `second` gives.
int with_the_same_id(bool after_death, const std::function<void()>& first,
                     const std::function<int()>& second) {
  constexpr std::chrono::seconds limit(20);
  return in_child(
      [&] {
        if (unshare(CLONE_NEWPID) != 0) return cannot_make;
        // Id 1 of the new namespace.
        return in_child(
            [&] {
              if (!after_death) {
                first();
                wanted_id = 0;
                wait_a_tick();
                int got = in_child(second, limit, with_id);
                return refused ? cannot_make : got;
              }
              auto* told = static_cast<std::atomic<int>*>(mmap(nullptr, sizeof(std::atomic<int>),
                                                               PROT_READ | PROT_WRITE,
                                                               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
              if (told == MAP_FAILED) return cannot_make;
              told->store(-1);
              if (fork() == 0) {
                first();
                const pid_t dying = getpid();
                // A child that outlives it, which the library's calls have not met, and its own child. Made
                // without handlers, it keeps the dying process's mark where memory is not cleared.
                if ((by_system_call ? cloned() : fork()) == 0) {
                  while (getppid() == dying) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  wanted_id = dying;
                  wait_a_tick();
                  int got = in_child(second, limit, with_id);
                  told->store(refused ? cannot_make : got);
                  _exit(0);
                }
                _exit(0);
              }
              auto deadline = std::chrono::steady_clock::now() + 2 * limit;
              while (told->load() < 0 && std::chrono::steady_clock::now() < deadline) {
                while (waitpid(-1, nullptr, WNOHANG) > 0) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              return told->load() < 0 ? child_hung : told->load();
            },
            3 * limit);
      },
      4 * limit);
}

/// A team of four, from which every member reports.
int whole_team() {
  std::atomic<Index> members = 0;
  parallel(4, [&](Team team) {
    if (team.size() == 4) ++members;
  });
  return members == 4 ? 0 : 1;
}

TEST(ReusedId, AProcessWithTheIdOfAnotherRunsTeamsOnThreadsOfItsOwn) {
  ScopedThreads threads(4);
  for (bool system_call : ways_to_make()) {
    by_system_call = system_call;
    for (bool after_death : {false, true}) {
      int got = with_the_same_id(
          after_death, [] { whole_team(); }, whole_team);
      if (got == cannot_make) GTEST_SKIP() << "the system makes no pid namespace, or gives no chosen id";
      EXPECT_EQ(got, 0) << (after_death ? "after death" : "in a new namespace")
                        << (system_call ? ", made by the system call" : ", made by fork()");
    }
  }
}

// The reserve is held where the other process forked, as by a region of a thread that did not come along.
TEST(ReusedId, AProcessWithTheIdOfAnotherFindsTheReserveThatItHeldFree) {
  for (bool system_call : ways_to_make()) {
    by_system_call = system_call;
    for (bool after_death : {false, true}) {
      int got = with_the_same_id(
          after_death, [] { new blas::cgemm::Reserve; },
          [] {
            std::optional<blas::cgemm::Reserve> reserve;
            reserve.emplace();
            return 0;
          });
      if (got == cannot_make) GTEST_SKIP() << "the system makes no pid namespace, or gives no chosen id";
      EXPECT_EQ(got, 0) << (after_death ? "after death" : "in a new namespace")
                        << (system_call ? ", made by the system call" : ", made by fork()");
    }
  }
}

// A filter that refuses the process's id leaves it a mark that holds for its life, and that its child does
// not share, whether fork() or the system call alone makes it.
TEST(ProcessMark, HoldsForTheProcessAndNamesItsChildApartWhereTheIdIsRefused) {
  for (pid_t (*start)() : {+[] { return fork(); }, &cloned}) {
    int child = in_child(
        [start] {
          if (!refuse_calls({SYS_getpid})) return cannot_make;
          const std::uint64_t mark = platform::process_mark();
          if (mark == 0 || platform::process_mark() != mark) return 1;
          wait_a_tick();
          auto differs = [&] {
            const std::uint64_t own = platform::process_mark();
            return own != mark && platform::process_mark() == own ? 0 : 1;
          };
          return in_child(differs, std::chrono::seconds(20), start) == 0 ? 0 : 2;
        },
        std::chrono::seconds(30));
    if (child == cannot_make) GTEST_SKIP() << "the system takes no filter";
    EXPECT_EQ(child, 0) << (start == &cloned ? "made by the system call" : "made by fork()");
  }
}

std::ptrdiff_t threads_of_process() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return std::distance(begin(tasks), end(tasks));
}

// The library holds none of the process's timers, which count against the user's limit of pending signals,
// and the process stays the one that it was whatever the program does to them: its teams start no threads
// anew.
TEST(Timers, NoneIsTheLibrarysAndTeamsStartNoThreadsAfterTheProcesssTimersAreDeleted) {
  ScopedThreads threads(4);
  ASSERT_EQ(whole_team(), 0);
  { blas::cgemm::Reserve reserve; }
  EXPECT_TRUE(process_timers().empty());
  const std::ptrdiff_t before = threads_of_process();
  for (int deletions = 0; deletions < 20; ++deletions) {
    delete_process_timers();
    EXPECT_EQ(whole_team(), 0);
  }
  EXPECT_EQ(threads_of_process(), before);
}

}  // namespace
}  // namespace vorn::test
