// The finished library in the child of a fork() that follows threaded calls: the runtime's threads stayed
// behind in the parent. The child must finish every call, on a team of the same size, and so give the
// parent's bytes. Run with OMP_NUM_THREADS=4, so that every thread of a process asks for four; and run again
// with NO_WIPEONFORK set, as on a system that cannot clear memory for a child.
#include <errno.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>
#include <vorn.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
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

namespace vorn::test {
namespace {

using Bytes = std::vector<unsigned char>;

template <class T>
Bytes bytes_of(const std::vector<T>& values) {
  Bytes bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

/// The same numbers in every process, for every seed.
std::vector<double> uniform(std::size_t count, unsigned seed) {
  std::mt19937_64 bits(seed);
  std::vector<double> values(count);
  for (double& value : values) value = static_cast<double>(bits() >> 11) * 0x1p-52 - 1;
  return values;
}

std::vector<vorn_doublecomplex> complex_uniform(std::size_t count, unsigned seed) {
  std::vector<double> parts = uniform(2 * count, seed);
  std::vector<vorn_doublecomplex> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = {parts[2 * i], parts[2 * i + 1]};
  return values;
}

struct Call {
  const char* name;
  std::function<Bytes()> run;
};

// These divide their work among the threads, which is what hung in the child.
const Call calls[] = {
    {"DGEMM 600",
     [] {
       constexpr vorn_int n = 600;
       std::vector<double> a = uniform(n * n, 1), b = uniform(n * n, 2), c = uniform(n * n, 3);
       dgemm('N', 'T', n, n, n, 1.5, a.data(), n, b.data(), n, 0.5, c.data(), n);
       return bytes_of(c);
     }},
    {"ZGEMM 300",
     [] {
       constexpr vorn_int n = 300;
       std::vector<vorn_doublecomplex> a = complex_uniform(n * n, 4), b = complex_uniform(n * n, 5),
                                       c = complex_uniform(n * n, 6);
       vorn_doublecomplex alpha{0.5, -1.25}, beta{1, 0.5};
       zgemm('C', 'N', n, n, n, &alpha, a.data(), n, b.data(), n, &beta, c.data(), n);
       return bytes_of(c);
     }},
    {"DPOTRF 1000",
     [] {
       constexpr vorn_int n = 1000;
       std::vector<double> a = uniform(n * n, 7);
       for (vorn_int j = 0; j < n; ++j) {
         for (vorn_int i = 0; i < j; ++i) a[j * n + i] = a[i * n + j];
         a[j * n + j] = n;
       }
       vorn_int info = -1;
       dpotrf('L', n, a.data(), n, &info);
       a.push_back(static_cast<double>(info));
       return bytes_of(a);
     }},
    {"ZFFT1M 16 x 4096",
     [] {
       constexpr vorn_int n = 4096, count = 16;
       std::vector<vorn_doublecomplex> x = complex_uniform(count * n, 8), comm(5 * n + 100);
       vorn_int info = -1;
       zfft1m(-2, count, n, x.data(), comm.data(), &info);
       x.push_back({static_cast<double>(info), 0});
       return bytes_of(x);
     }},
    {"CFFT1D 65536",
     [] {
       constexpr vorn_int n = 65536;
       std::vector<double> parts = uniform(2 * n, 10);
       std::vector<vorn_complex> x(n), comm(5 * n + 100);
       for (vorn_int i = 0; i < n; ++i)
         x[i] = {static_cast<float>(parts[2 * i]), static_cast<float>(parts[2 * i + 1])};
       vorn_int info = -1;
       cfft1d(-2, n, x.data(), comm.data(), &info);
       x.push_back({static_cast<float>(info), 0});
       return bytes_of(x);
     }},
    // In double precision one sequence runs on one thread, but the child must finish it all the same.
    {"ZFFT1D 4096",
     [] {
       constexpr vorn_int n = 4096;
       std::vector<vorn_doublecomplex> x = complex_uniform(n, 11), comm(5 * n + 100);
       vorn_int info = -1;
       zfft1d(-2, n, x.data(), comm.data(), &info);
       x.push_back({static_cast<double>(info), 0});
       return bytes_of(x);
     }},
    {"DZFFT2D 512 x 256",
     [] {
       constexpr vorn_int m = 512, n = 256;
       std::vector<double> x = uniform(m * n, 9), comm(4 * m + 6 * n + 200);
       std::vector<vorn_doublecomplex> y((m / 2 + 1) * n);
       vorn_int info = -1;
       dzfft2d(2, m, n, x.data(), y.data(), comm.data(), &info);
       y.push_back({static_cast<double>(info), 0});
       return bytes_of(y);
     }},
};

/// What a child gives back, besides `child_hung` and `child_killed`.
enum Outcome { same = 0, different, concurrent_different, grandchild_different };

/// In the child: the call once, then twice at once on two threads, then in a child of its own, which forks
/// after the child's own teams have run.
int repeat_in_child(const Call& call, const Bytes& expected) {
  if (call.run() != expected) return different;
  Bytes first, second;
  std::thread other([&] { second = call.run(); });
  first = call.run();
  other.join();
  if (first != expected || second != expected) return concurrent_different;
  int grandchild =
      in_child([&] { return call.run() == expected ? same : different; }, std::chrono::seconds(20));
  return grandchild == different ? grandchild_different : grandchild;
}

TEST(Forked, AChildRepeatsThreadedCallsWithTheParentsBytes) {
  ASSERT_EQ(vorngetmaxthreads(), 4) << "run with OMP_NUM_THREADS=4";
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    Bytes expected = call.run();
    ASSERT_EQ(call.run(), expected);
    EXPECT_EQ(in_child([&] { return repeat_in_child(call, expected); }, std::chrono::seconds(40)), same);
  }
}

/// A fork that runs no handler, as the system call made directly does.
pid_t fork_without_handlers() { return static_cast<pid_t>(syscall(SYS_fork)); }

TEST(Forked, AChildThatNoHandlerToldOfFinishesThreadedCalls) {
  const Call& product = calls[0];
  Bytes expected = product.run();
  int child = in_child([&] { return product.run() == expected ? same : different; }, std::chrono::seconds(40),
                       fork_without_handlers);
  EXPECT_EQ(child, same);
}

/// A DGEMM of order n on whole numbers, whose sums every order of summation gives exactly. Its arrays are
/// made before it runs.
struct WholeProduct {
  vorn_int n;
  std::vector<double> a, b, c, result;

  explicit WholeProduct(vorn_int order) : n(order), a(n * n), b(n * n), c(n * n), result(n * n) {
    for (vorn_int i = 0; i < n * n; ++i) {
      a[i] = static_cast<double>(i % 7 - 3);
      b[i] = static_cast<double>(i % 5 - 2);
      c[i] = static_cast<double>(i % 3);
    }
  }

  const std::vector<double>& run() {
    std::copy(c.begin(), c.end(), result.begin());
    dgemm('N', 'T', n, n, n, 1, a.data(), n, b.data(), n, -1, result.data(), n);
    return result;
  }
};

/// Names the way in which a fresh process of this program runs short of threads.
constexpr const char* shortage_variable = "SHORT_OF_THREADS";

// The body of the next test, in a fresh process whose runtime has started no threads yet: threads that cannot
// be started, because the address space is limited to what the process holds plus 4 MB as a batch system
// may limit it, or because a million are asked for.
TEST(Forked, DISABLED_ShortOfThreads) {
  const char* way = std::getenv(shortage_variable);
  ASSERT_NE(way, nullptr);
  WholeProduct product(std::string_view(way) == "memory" ? 600 : 300);
  vornsetnumthreads(1);
  const std::vector<double> expected = product.run();
  if (std::string_view(way) == "memory") {
    rlimit limit{.rlim_cur = address_space() + (4 << 20), .rlim_max = RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    vornsetnumthreads(8);
  } else {
    vornsetnumthreads(1'000'000);
  }
  EXPECT_TRUE(product.run() == expected);
}

/// Keeps this process to the first `cores` of the processors that it may use, or to all of them if it may use
/// no more.
void keep_to_cores(int cores) {
  cpu_set_t all, kept;
  if (sched_getaffinity(0, sizeof all, &all) != 0) return;
  CPU_ZERO(&kept);
  for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < cores; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &kept), ++found;
  sched_setaffinity(0, sizeof kept, &kept);
}

/// Runs the disabled test `name` of this program in a fresh process, under `settings` of the environment, on
/// `cores` of the processors unless that is 0, and gives how it ended and what it printed.
Ending in_fresh_process(const char* name, std::initializer_list<std::pair<const char*, const char*>> settings,
                        int cores = 0) {
  return printed_in_child(
      [&] {
        for (auto [variable, value] : settings) setenv(variable, value, 1);
        if (cores > 0) keep_to_cores(cores);
        std::string filter = std::string("--gtest_filter=Forked.") + name;
        execl("/proc/self/exe", "forked_test", "--gtest_also_run_disabled_tests", filter.c_str(), nullptr);
        return 127;
      },
      std::chrono::seconds(120));
}

/// Prints a line of what `calls` give, which `printed_result` finds among what the test framework prints.
void print_result(std::initializer_list<const Call*> calls, const std::string& counts = "") {
  std::uint64_t hash = 14695981039346656037u;
  for (const Call* call : calls)
    for (unsigned char byte : call->run()) hash = (hash ^ byte) * 1099511628211u;
  std::printf("result:%s %016llx\n", counts.c_str(), static_cast<unsigned long long>(hash));
}

std::string printed_result(const Ending& ending) {
  std::size_t at = ending.output.find("result:");
  return at == std::string::npos ? "none" : ending.output.substr(at, ending.output.find('\n', at) - at);
}

template <class Factor>
Call lapack_call(const char* name, vorn_int n, Factor factor) {
  return {name, [=] {
            std::vector<double> a = uniform(n * n, 12), values(3 * n);
            vorn_int info = factor(n, a.data(), values.data());
            a.insert(a.end(), values.begin(), values.end());
            a.push_back(static_cast<double>(info));
            return bytes_of(a);
          }};
}

const Call rank_update{"DSYRK 300",
                       [] {
                         constexpr vorn_int n = 300;
                         std::vector<double> a = uniform(n * n, 13), c = uniform(n * n, 14);
                         dsyrk('L', 'T', n, n, 0.75, a.data(), n, 1.5, c.data(), n);
                         return bytes_of(c);
                       }},
    eigenvalues = lapack_call("DSYEV 200", 200,
                              [](vorn_int n, double*a, double*w) {
                                vorn_int info = -1;
                                dsyev('V', 'L', n, a, n, w, &info);
                                return info;
                              }),
    singular_values = lapack_call("DGESVD 200", 200,
                                  [](vorn_int n, double*a, double*s) {
                                    std::vector<double> u(n * n), vt(n * n);
                                    vorn_int info = -1;
                                    dgesvd('O', 'S', n, n, a, n, s, u.data(), n, vt.data(), n, &info);
                                    return info;
                                  }),
    lu = lapack_call("DGETRF 400", 400,
                     [](vorn_int n, double*a, double*pivots) {
                       std::vector<vorn_int> ipiv(n);
                       vorn_int info = -1;
                       dgetrf(n, n, a, n, ipiv.data(), &info);
                       std::copy(ipiv.begin(), ipiv.end(), pivots);
                       return info;
                     }),
    qr = lapack_call("DGEQRF 400", 400, [](vorn_int n, double*a, double*tau) {
      vorn_int info = -1;
      dgeqrf(n, n, a, n, tau, &info);
      return info;
    });

// The body of the next test: the counts that the library answers, and what calls that crashed under such
// counts give.
TEST(Forked, DISABLED_ThreadCounts) {
  print_result({&calls[0], &calls[2], &rank_update, &eigenvalues, &singular_values},
               std::to_string(vorngetmaxthreads()) + " " + std::to_string(vorngetnumthreads()));
}

// The runtime takes a count above 2^31 without a word, and its threads see it modulo 2^32, which may be 0 or
// negative; the library's calls then run as on the threads of a count of at least 1.
TEST(Forked, ThreadCountsAboveTwoToThe31RunAsTheRuntimeSeesThem) {
  struct Case {
    const char* odd;
    const char* same;
  };
  for (auto [odd, same] : {Case{"4294967296", "1"}, Case{"4294967295", "1"}, Case{"4294967298", "2"},
                           Case{"3,4294967296", "3,1"}}) {
    SCOPED_TRACE(odd);
    Ending expected = in_fresh_process("DISABLED_ThreadCounts", {{"OMP_NUM_THREADS", same}}),
           got = in_fresh_process("DISABLED_ThreadCounts", {{"OMP_NUM_THREADS", odd}});
    ASSERT_EQ(expected.status, 0);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(printed_result(got), printed_result(expected));
  }
}

/// Names what a fresh process does before its factorisations.
constexpr const char* before_variable = "BEFORE_FACTORING";

// The body of the next test: with "region", a region of the program's own of four threads, whose leader asks
// the library for its count, and then no room for new threads, as the address space is limited to what the
// process holds plus 12 MB: less than two threads' stacks take, more than the calls' arrays.
TEST(Forked, DISABLED_Factorisations) {
  const char* before = std::getenv(before_variable);
  ASSERT_NE(before, nullptr);
  if (std::string_view(before) == "region") {
#pragma omp parallel num_threads(4)
    if (omp_get_thread_num() == 0) vorngetnumthreads();
    rlimit limit{.rlim_cur = address_space() + (12 << 20), .rlim_max = RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  }
  print_result({&lu, &qr});
}

// The runtime keeps the threads of the program's region for its leader, so the leader's calls run on them
// without room for new threads: on all the cores that the process may use (0), and on fewer cores than the
// region has threads, where the calls run several of their shares on a thread.
TEST(Forked, AfterARegionOfTheProgramCallsRunOnItsThreads) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's own allocator cannot work in 12 MB of address space";
#endif
  Ending expected = in_fresh_process("DISABLED_Factorisations", {{before_variable, "nothing"}});
  ASSERT_EQ(expected.status, 0);
  for (int cores : {0, 1, 2, 3}) {
    SCOPED_TRACE(cores);
    Ending got = in_fresh_process("DISABLED_Factorisations", {{before_variable, "region"}}, cores);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(printed_result(got), printed_result(expected));
  }
}

TEST(Forked, AProcessShortOfThreadsFinishesItsCallsOnThoseThatItHas) {
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer's own allocator cannot work in 4 MB of address space.
  std::initializer_list<const char*> ways = {"count"};
#else
  std::initializer_list<const char*> ways = {"memory", "count"};
#endif
  for (const char* way : ways) {
    int failed = in_child(
        [&] {
          setenv(shortage_variable, way, 1);
          execl("/proc/self/exe", "forked_test", "--gtest_also_run_disabled_tests",
                "--gtest_filter=Forked.DISABLED_ShortOfThreads", nullptr);
          return 127;
        },
        std::chrono::seconds(120));
    EXPECT_EQ(failed, 0) << way;
  }
}

}  // namespace
}  // namespace vorn::test
