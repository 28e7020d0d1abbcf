// What a program may do to the timers of its process, which are its own to make and delete.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace vorn::test {

/// The ids of the timers that the process has, as the system lists them, whoever made them.
inline std::vector<int> process_timers() {
  std::ifstream listed("/proc/self/timers");
  std::vector<int> ids;
  for (std::string line; std::getline(listed, line);)
    if (line.starts_with("ID: ")) ids.push_back(std::stoi(line.substr(4)));
  return ids;
}

/// Deletes every timer that the process has; gives how many.
inline int delete_process_timers() {
  int deleted = 0;
  for (int id : process_timers())
    if (syscall(SYS_timer_delete, id) == 0) ++deleted;
  return deleted;
}

}  // namespace vorn::test
