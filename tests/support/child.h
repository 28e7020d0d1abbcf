// A process forked to run a piece of a test, which the test waits for no longer than it allows.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace vorn::test {

/// The address space that the process holds now: under AddressSanitizer, its shadow too.
inline rlim_t address_space() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

/// What `in_child` gives when the child neither returned nor exited.
inline constexpr int child_hung = 124, child_killed = 125;

/// Runs `work` in a child that `start` forks and gives what it returns: `child_hung` if it has not ended
/// within `limit` (it is killed then), `child_killed` if a signal ended it or there could be no child.
inline int in_child(const std::function<int()>& work, std::chrono::seconds limit, pid_t (*start)() = fork) {
  pid_t child = start();
  if (child == 0) _exit(work());
  if (child < 0) return child_killed;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return child_hung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : child_killed;
}

/// What a child printed to its standard output, and what `in_child` gave for it.
struct Ending {
  int status;
  std::string output;
};

/// Runs `work` as `in_child` does, with the child's standard output kept for the caller. Nothing that the
/// child writes may exceed what a pipe holds.
inline Ending printed_in_child(const std::function<int()>& work, std::chrono::seconds limit) {
  int ends[2];
  if (pipe(ends) != 0) return {child_killed, ""};
  int status = in_child(
      [&] {
        dup2(ends[1], STDOUT_FILENO);
        int result = work();
        std::fflush(stdout);
        return result;
      },
      limit);
  close(ends[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
  close(ends[0]);
  return {status, output};
}

/// Runs `work` as `in_child` does, in a child with 8 GB of address space beyond what it holds, for 20 seconds
/// at most: a call whose sizes wrapped, or that reads far past what it may take, ends the child, not the
/// test.
inline int limited_child(const std::function<int()>& work) {
  return in_child(
      [&] {
        rlim_t bytes = address_space() + (rlim_t{8} << 30);
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        return work();
      },
      std::chrono::seconds(20));
}

}  // namespace vorn::test
