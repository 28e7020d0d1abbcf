// What a new thread's first transform call costs, taken apart: CFFT1DX of 64 points on a COMM that the main
// thread planned, as each step of the first call meets it on a thread of its own. It loads one build and,
// over the rounds, makes a thread for each row and prints the median time in microseconds and the median of
// the thread's minor page faults during the timed part:
// - `thread only`: a thread that calls nothing, timed from inside, which is the floor of the clock;
// - `first call`, `second call`: the first call of a new thread, and the one after it on the same thread;
// - `first call, heap warm`: the same after the thread has taken and freed a block of the heap, so that the
//   C library's arena for the thread is made before the call;
// - `first call, heap and stack warm`: the same after the thread has also written 64 KB of its stack;
// - `heap: arena`: the first allocation of a new thread alone;
// - `heap: 24 KB written`: a new block of the size of a kept plan's object, written once;
// - `another COMM, new way`: a call on a thread that keeps a plan already, on a COMM that it has not seen, so
//   that it reads the plan into a way of its own, which takes its object from the heap, copies the tables and
//   makes the transform;
// - `another COMM, way reused`: the same where every way holds a plan, so that the least recently used gives
//   its object, and the transform made on the same tables: what reading and proving a plan costs alone;
// - `repeated call`: the same call repeated, for its floor.
// A first call costs what reading a plan costs, plus the memory that the thread takes for it: its first
// allocation, and the pages of memory and stack that it touches for the first time. Threads made one after
// another reuse the arena and stack of the one before, so their memory faults only in the first rounds.
//
//     cmake --build build --target vorn script_first_call_costs
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/first_call_costs build/libvorn.so [ROUNDS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "two_builds.h"

namespace {

using I = std::int64_t;
using Entry = void(const I*, const float*, const I*, const I*, void*, const I*, void*, const I*, void*, I*);

struct Sample {
  double microseconds;
  long faults;
};

long faults_so_far() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

/// Runs `before`, then times `body`, on the calling thread.
Sample measure(const std::function<void()>& before, const std::function<void()>& body) {
  before();
  long faults = faults_so_far();
  auto start = std::chrono::steady_clock::now();
  body();
  auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::micro>(end - start).count(), faults_so_far() - faults};
}

[[gnu::noinline]] void write_stack(std::size_t bytes) {
  auto* room = static_cast<volatile unsigned char*>(__builtin_alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += 64) room[i] = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) std::fprintf(stderr, "usage: %s BUILD/libvorn.so [ROUNDS]\n", argv[0]), std::exit(2);
  setenv("VORNTESTING", "LAPACK", 1);
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  auto* cfft1dx = reinterpret_cast<Entry*>(dlsym(handle, "CFFT1DX"));
  int rounds = argc > 2 ? std::atoi(argv[2]) : 21;

  const I one = 1, in_place = 0, n = 64, forward = -1;
  const float scale = 1;
  std::vector<float> x(2 * n, 0.5f), y(2 * n);
  // More COMMs than the rows need, each planned once by the main thread.
  constexpr int ways = 16;  // the COMMs whose plans a thread keeps
  std::vector<std::vector<float>> comms(4 * rounds + 2 * ways + 4, std::vector<float>(4096));
  for (auto& comm : comms) {
    I plan = 0, info = 0;
    cfft1dx(&plan, &scale, &in_place, &n, x.data(), &one, y.data(), &one, comm.data(), &info);
  }
  std::size_t next_comm = 1;
  auto call = [&](std::vector<float>& comm) {
    I info = 0;
    cfft1dx(&forward, &scale, &in_place, &n, x.data(), &one, y.data(), &one, comm.data(), &info);
  };
  auto nothing = [] {};
  auto warm_heap = [] { std::free(std::malloc(64)); };
  auto warm_heap_and_stack = [&] {
    warm_heap();
    write_stack(64 << 10);
  };

  struct Row {
    const char* name;
    std::function<Sample()> sample;
  };
  const Row rows[] = {
      {"thread only", [&] { return measure(nothing, nothing); }},
      {"first call", [&] { return measure(nothing, [&] { call(comms[0]); }); }},
      {"second call", [&] { return measure([&] { call(comms[0]); }, [&] { call(comms[0]); }); }},
      {"first call, heap warm", [&] { return measure(warm_heap, [&] { call(comms[0]); }); }},
      {"first call, heap and stack warm",
       [&] { return measure(warm_heap_and_stack, [&] { call(comms[0]); }); }},
      {"heap: arena", [&] { return measure(nothing, warm_heap); }},
      {"heap: 24 KB written",
       [&] {
         return measure(warm_heap, [] {
           auto* block = static_cast<unsigned char*>(std::malloc(24 << 10));
           std::memset(block, 1, 24 << 10);
           asm volatile("" : : "r"(block) : "memory");
           std::free(block);
         });
       }},
      {"another COMM, new way",
       [&] {
         std::vector<float>& other = comms[next_comm++ % comms.size()];
         return measure([&] { call(comms[0]); }, [&] { call(other); });
       }},
      {"another COMM, way reused",
       [&] {
         // Every way holds a plan; the next COMM takes the object of the least recently used, whose
         // transform serves it, as it has the same lengths, factors and tables.
         std::vector<float>& other = comms[next_comm++ % comms.size()];
         return measure(
             [&] {
               for (int k = 0; k <= ways; ++k) call(comms[next_comm++ % comms.size()]);
             },
             [&] { call(other); });
       }},
      {"repeated call",
       [&] { return measure([&] { call(comms[0]), call(comms[0]); }, [&] { call(comms[0]); }); }},
  };
  std::printf("%-34s %10s %8s\n", "CFFT1DX 64, on a new thread", "µs", "faults");
  for (const Row& row : rows) {
    std::vector<double> times;
    std::vector<long> faults;
    for (int round = 0; round < rounds; ++round)
      std::thread([&] {
        Sample sample = row.sample();
        times.push_back(sample.microseconds);
        faults.push_back(sample.faults);
      }).join();
    std::sort(times.begin(), times.end());
    std::sort(faults.begin(), faults.end());
    std::printf("%-34s %10.2f %8ld\n", row.name, times[times.size() / 2], faults[faults.size() / 2]);
  }
}
