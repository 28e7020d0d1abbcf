#include "support/small_stack.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <semaphore>
#include <system_error>

namespace vorn::test {
namespace {

// Wider than any frame of the library, so that an overrun lands in it and not in some other mapping.
constexpr std::size_t guard_bytes = std::size_t{16} << 20;
constexpr std::size_t handler_stack_bytes = 64 << 10;
constexpr unsigned char paint = 0xa5;

struct Run {
  const std::function<void()>* call = nullptr;
  std::byte* guard = nullptr;  ///< its lowest address; the stack follows it
  std::byte* stack = nullptr;
  std::byte* start = nullptr;
  sigjmp_buf overrun{};
  bool overran = false;
  std::binary_semaphore done{0};
};

std::atomic<Run*> running = nullptr;
struct sigaction before_handler {};

void on_fault(int signal, siginfo_t* info, void*) {
  Run* run = running.load();
  auto* address = static_cast<std::byte*>(info->si_addr);
  if (run != nullptr && address >= run->guard && address < run->stack) siglongjmp(run->overrun, 1);
  // Not ours: put the handler back, and the fault happens again under it.
  sigaction(signal, &before_handler, nullptr);
}

void* body(void* argument) {
  auto* run = static_cast<Run*>(argument);
  std::unique_ptr<std::byte[]> handler_stack(new std::byte[handler_stack_bytes]);
  stack_t alternate{.ss_sp = handler_stack.get(), .ss_flags = 0, .ss_size = handler_stack_bytes};
  sigaltstack(&alternate, nullptr);
  std::byte here;
  run->start = &here;
  if (sigsetjmp(run->overrun, 1) != 0) {
    // The thread's exit would tidy up after the call, which may stand in the middle of a parallel region:
    // the thread waits for ever instead, and keeps its stack.
    run->overran = true;
    run->done.release();
    for (;;) pause();
  }
  (*run->call)();
  alternate.ss_flags = SS_DISABLE;
  sigaltstack(&alternate, nullptr);
  run->done.release();
  return nullptr;
}

void check(int error) {
  if (error != 0) throw std::system_error(error, std::generic_category());
}

}  // namespace

StackUse on_small_stack(Index bytes, const std::function<void()>& call) {
  std::size_t size = guard_bytes + std::size_t(bytes);
  void* mapping = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  auto* run = new Run;
  run->call = &call;
  run->guard = static_cast<std::byte*>(mapping);
  run->stack = run->guard + guard_bytes;
  if (mprotect(run->stack, bytes, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  std::memset(run->stack, paint, bytes);

  struct sigaction handler {};
  handler.sa_sigaction = on_fault;
  handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&handler.sa_mask);
  sigaction(SIGSEGV, &handler, &before_handler);
  running = run;

  pthread_attr_t attributes;
  check(pthread_attr_init(&attributes));
  check(pthread_attr_setstack(&attributes, run->stack, bytes));
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, body, run);
  pthread_attr_destroy(&attributes);
  if (error == 0) run->done.acquire();
  running = nullptr;
  sigaction(SIGSEGV, &before_handler, nullptr);
  check(error);

  std::byte* top = run->stack + bytes;
  std::byte* touched = run->stack;
  while (touched < top && *touched == std::byte{paint}) ++touched;
  StackUse use{.overran = run->overran, .start = top - run->start, .deepest = top - touched};
  if (use.overran) {
    pthread_detach(thread);
  } else {
    pthread_join(thread, nullptr);
    munmap(mapping, size);
    delete run;
  }
  return use;
}

}  // namespace vorn::test
