// The library opened and closed again and again by a program that does not link it, each time after a
// threaded call: the runtime's threads must not outlive the code that they run.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/child.h"

/// The library's madvise: where NO_WIPEONFORK is set, the system seems too old to clear memory for a child.
extern "C" int madvise(void* address, std::size_t length, int advice) {
  if (advice == MADV_WIPEONFORK && std::getenv("NO_WIPEONFORK") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_madvise, address, length, advice));
}

namespace {

using Dgemm = void(char, char, std::int64_t, std::int64_t, std::int64_t, double, const double*, std::int64_t,
                   const double*, std::int64_t, double, double*, std::int64_t);

std::ptrdiff_t thread_count() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return std::distance(begin(tasks), end(tasks));
}

/// A threaded DGEMM through a fresh handle, closed before it returns.
std::vector<double> multiply_once() {
  void* library = dlopen(VORN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  if (library == nullptr) return {};
  auto* dgemm = reinterpret_cast<Dgemm*>(dlsym(library, "dgemm"));
  EXPECT_NE(dgemm, nullptr);
  constexpr std::int64_t n = 300;
  std::vector<double> a(n * n), c(n * n, 0.0);
  for (std::int64_t i = 0; i < n * n; ++i) a[i] = static_cast<double>(i % 7) - 3;
  if (dgemm != nullptr) dgemm('N', 'T', n, n, n, 1.0, a.data(), n, a.data(), n, 0.0, c.data(), n);
  dlclose(library);
  return c;
}

// Run with OMP_NUM_THREADS=4. Each closing unmapped the library and its runtime under the runtime's three
// waiting workers, which then piled up, three more each time, until one woke in code that was gone.
/// The processors that this process may run on.
int processors() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

TEST(Unloaded, ClosingAfterAThreadedCallKeepsTheThreadsAndTheCode) {
  std::vector<double> expected = multiply_once();
  const std::ptrdiff_t threads = thread_count();
  // On one core the call runs on its caller alone, and there are no threads to keep.
  if (processors() != 1) {
    EXPECT_GT(threads, 1) << "the first call ran on one thread";
  }
  for (int cycle = 0; cycle < 100; ++cycle) {
    ASSERT_EQ(multiply_once(), expected) << "cycle " << cycle;
    ASSERT_EQ(thread_count(), threads) << "cycle " << cycle;
  }
}

/// What a handler of the program's own, registered before the library was opened, finds in the child of a
/// fork: nothing until a test asks, then the product of `multiply_in_handler`.
std::vector<double> (*multiply_in_handler)() = nullptr;
std::vector<double> multiplied_in_handler;

void before_the_library() {
  if (multiply_in_handler != nullptr) multiplied_in_handler = multiply_in_handler();
}

const bool handler_registered = pthread_atfork(nullptr, nullptr, before_the_library) == 0;

std::vector<double> product_of_order_600() {
  static Dgemm* dgemm = reinterpret_cast<Dgemm*>(dlsym(dlopen(VORN_LIBRARY, RTLD_NOW), "dgemm"));
  constexpr std::int64_t n = 600;
  std::vector<double> a(n * n), c(n * n, 1.0);
  for (std::int64_t i = 0; i < n * n; ++i) a[i] = static_cast<double>(i % 11) / 8 - 0.5;
  dgemm('N', 'N', n, n, n, 0.75, a.data(), n, a.data(), n, -1.0, c.data(), n);
  return c;
}

// A child's handlers run in the order in which they were registered: this one runs before any of the
// library's.
TEST(Unloaded, AForkHandlerRegisteredBeforeTheLibraryCanCallIt) {
  ASSERT_TRUE(handler_registered);
  std::vector<double> expected = product_of_order_600();
  multiply_in_handler = product_of_order_600;
  // The child keeps the pool that the handler's call built: a later call starts no threads over it.
  int child = vorn::test::in_child(
      [&] {
        if (multiplied_in_handler != expected) return 1;
        const std::ptrdiff_t threads = thread_count();
        if (product_of_order_600() != expected) return 2;
        return thread_count() == threads ? 0 : 3;
      },
      std::chrono::seconds(60));
  multiply_in_handler = nullptr;
  EXPECT_EQ(child, 0);
}

}  // namespace
