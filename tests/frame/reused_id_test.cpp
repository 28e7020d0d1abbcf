// A system that cannot clear memory for a child, on which a process has the id of another whose memory it
// holds: the first process of a new pid namespace has id 1, as its parent may, and a process may get the id
// of one that has died. It must not take the other's threads, or a reserve that the other held, for its own.
#include <errno.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "blas/gemm/cgemm/region.h"
#include "frame/threads.h"
#include "support/child.h"
#include "support/settings.h"

/// The library's madvise: the system of this program cannot clear memory for a child.
extern "C" int madvise(void* address, std::size_t length, int advice) {
  if (advice == MADV_WIPEONFORK) {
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

pid_t with_id() {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  if (wanted_id == 0) {
    args.flags = CLONE_NEWPID;
  } else {
    args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted_id);
    args.set_tid_size = 1;
  }
  // The system call itself, which runs no fork handlers, as container runtimes make it.
  // The id is free once the dead process has been waited for.
  auto child = static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
  for (int tries = 0; child < 0 && errno == EEXIST && tries < 2000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    child = static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
  }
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
                // A child that outlives it, which the library's calls have not met, and its own child.
                if (fork() == 0) {
                  while (getppid() == dying) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  wanted_id = dying;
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

/// The same, after the program has made a timer of its own, which takes the first number of the process's.
int whole_team_after_a_timer() {
  sigevent never{};
  never.sigev_notify = SIGEV_NONE;
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &never, &timer) != 0) return cannot_make;
  return whole_team();
}

TEST(ReusedId, AProcessWithTheIdOfAnotherRunsTeamsOnThreadsOfItsOwn) {
  ScopedThreads threads(4);
  for (bool after_death : {false, true}) {
    int got = with_the_same_id(
        after_death, [] { whole_team(); }, whole_team_after_a_timer);
    if (got == cannot_make) GTEST_SKIP() << "the system makes no pid namespace, or gives no chosen id";
    EXPECT_EQ(got, 0) << (after_death ? "after death" : "in a new namespace");
  }
}

// The reserve is held where the other process forked, as by a region of a thread that did not come along.
TEST(ReusedId, AProcessWithTheIdOfAnotherFindsTheReserveThatItHeldFree) {
  for (bool after_death : {false, true}) {
    int got = with_the_same_id(
        after_death, [] { new blas::cgemm::Reserve; },
        [] {
          std::optional<blas::cgemm::Reserve> reserve;
          reserve.emplace();
          return 0;
        });
    if (got == cannot_make) GTEST_SKIP() << "the system makes no pid namespace, or gives no chosen id";
    EXPECT_EQ(got, 0) << (after_death ? "after death" : "in a new namespace");
  }
}

}  // namespace
}  // namespace vorn::test
