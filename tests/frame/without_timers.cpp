// Runs a program on which the system refuses every timer of a process, as a sandbox's filter may: each call
// fails with ENOSYS, or with --kill the process ends with SIGSYS.
//
//     without_timers [--kill] PROGRAM [ARGUMENT...]
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  const bool kill = argc > 1 && std::string_view(argv[1]) == "--kill";
  if (argc < 2 + kill) {
    std::fprintf(stderr, "usage: without_timers [--kill] PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const unsigned refusal = kill ? SECCOMP_RET_KILL_PROCESS : SECCOMP_RET_ERRNO | ENOSYS;
  sock_filter program[16] = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
                             BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
                             BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
                             BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  std::size_t size = 4;
  for (unsigned call :
       {SYS_timer_create, SYS_timer_settime, SYS_timer_gettime, SYS_timer_getoverrun, SYS_timer_delete}) {
    program[size++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1);
    program[size++] = BPF_STMT(BPF_RET | BPF_K, refusal);
  }
  program[size++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const sock_fprog filter{.len = static_cast<unsigned short>(size), .filter = program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
    std::perror("without_timers");
    return 2;
  }
  execv(argv[1 + kill], argv + 1 + kill);
  std::perror("without_timers");
  return 127;
}
