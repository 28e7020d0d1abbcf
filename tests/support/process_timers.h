// What a program may do to the timers of its process, which are its own to make and delete.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace vorn::test {

/// Deletes every timer that the process has, as the system lists them, whoever made them; gives how many.
inline int delete_process_timers() {
  std::ifstream listed("/proc/self/timers");
  int deleted = 0;
  for (std::string line; std::getline(listed, line);)
    if (line.starts_with("ID: ") && syscall(SYS_timer_delete, std::stoi(line.substr(4))) == 0) ++deleted;
  return deleted;
}

}  // namespace vorn::test
