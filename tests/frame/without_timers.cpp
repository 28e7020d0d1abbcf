// Runs a program on which the system refuses every timer of a process, as a sandbox may: each call fails
// with ENOSYS, or with --kill the process ends with SIGSYS.
//
//     without_timers [--kill] PROGRAM [ARGUMENT...]
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "support/refused_calls.h"

int main(int argc, char** argv) {
  const bool kill = argc > 1 && std::string_view(argv[1]) == "--kill";
  if (argc < 2 + kill) {
    std::fprintf(stderr, "usage: without_timers [--kill] PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  if (!vorn::test::refuse_calls(
          {SYS_timer_create, SYS_timer_settime, SYS_timer_gettime, SYS_timer_getoverrun, SYS_timer_delete},
          kill)) {
    std::perror("without_timers");
    return 2;
  }
  execv(argv[1 + kill], argv + 1 + kill);
  std::perror("without_timers");
  return 127;
}
