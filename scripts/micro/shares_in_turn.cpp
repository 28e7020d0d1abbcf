// Times a small DGEMM, DGETRF and ZGEMM made by a thread that the program started, on one core, with the
// thread count that the program sets: where its team cannot pay, as on a thread whose team sleeps, the shares
// that the count gives are made one after another, against the call on one thread. So it shows what the
// shares of a count cost a thread that calls alone, which bounds what program threads that take every core
// can reach with that count.
//
//     cmake --build build --target script_shares_in_turn
//     taskset -c 0 build/scripts/shares_in_turn build/libvorn.so 1 2 3 4 7 8 15
//
// Each argument after the library is a thread count. For each routine and count, 15 rounds time the call
// with that count and with a count of 1 turn about, each the best of batches for about 4 ms; it prints the
// median time of a call and the median, least and largest of one thread's time over that time.
#include <dlfcn.h>
#include <omp.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "timing.h"

namespace {

using Int = long;
using Dgemm = void(const char*, const char*, const Int*, const Int*, const Int*, const double*, const double*,
                   const Int*, const double*, const Int*, const double*, double*, const Int*, std::size_t,
                   std::size_t);
using Zgemm = void(const char*, const char*, const Int*, const Int*, const Int*, const void*, const void*,
                   const Int*, const void*, const Int*, const void*, void*, const Int*, std::size_t,
                   std::size_t);
using Dgetrf = void(const Int*, const Int*, double*, const Int*, Int*, Int*);

/// The best seconds of one call of `run`, over batches of 20 for about 4 ms.
double best_call(const std::function<void()>& run) {
  double best = 1e9, start = now();
  while (now() - start < 0.004)
    best = std::min(best, seconds_of([&] {
                            for (int i = 0; i < 20; ++i) run();
                          }) / 20);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LIBRARY THREADS...\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  auto dgemm = reinterpret_cast<Dgemm*>(dlsym(library, "dgemm_"));
  auto zgemm = reinterpret_cast<Zgemm*>(dlsym(library, "zgemm_"));
  auto dgetrf = reinterpret_cast<Dgetrf*>(dlsym(library, "dgetrf_"));
  const Int n64 = 64, n32 = 32, n100 = 100;
  std::vector<double> a(n100 * n100, 0.5), b(n64 * n64, 0.25), c(n64 * n64), lu(n100 * n100);
  for (std::size_t i = 0; i < a.size(); ++i)
    a[i] = double((i * 7919) % 1000) / 1000 + (i % 101 == 0 ? 100 : 0);
  std::vector<std::complex<double>> za(n32 * n32, {0.5, 0.25}), zb(za), zc(za.size());
  std::vector<Int> pivots(n100);
  const double one = 1;
  const std::complex<double> z_one = 1;
  struct Routine {
    const char* name;
    std::function<void()> run;
  };
  const Routine routines[] = {{"DGEMM 64",
                               [&] {
                                 dgemm("N", "N", &n64, &n64, &n64, &one, a.data(), &n64, b.data(), &n64, &one,
                                       c.data(), &n64, 1, 1);
                               }},
                              {"DGETRF 100",
                               [&] {
                                 std::memcpy(lu.data(), a.data(), sizeof(double) * lu.size());
                                 Int info = 0;
                                 dgetrf(&n100, &n100, lu.data(), &n100, pivots.data(), &info);
                               }},
                              {"ZGEMM 32", [&] {
                                 zgemm("N", "N", &n32, &n32, &n32, &z_one, za.data(), &n32, zb.data(), &n32,
                                       &z_one, zc.data(), &n32, 1, 1);
                               }}};
  // A thread that the program started, as the threads that call at once are.
  std::thread([&] {
    constexpr int rounds = 15;
    for (const Routine& routine : routines) {
      for (int i = 2; i < argc; ++i) {
        const int threads = std::atoi(argv[i]);
        std::vector<double> seconds, shares;
        for (int round = 0; round < rounds; ++round) {
          double timed[2];
          for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn + round) % 2;
            omp_set_num_threads(which == 0 ? 1 : threads);
            timed[which] = best_call(routine.run);
          }
          seconds.push_back(timed[1]);
          shares.push_back(timed[0] / timed[1]);
        }
        std::sort(seconds.begin(), seconds.end());
        std::sort(shares.begin(), shares.end());
        std::printf("%-10s %3d threads: %8.2f us, %.2f of one thread's speed (%.2f to %.2f)\n", routine.name,
                    threads, seconds[rounds / 2] * 1e6, shares[rounds / 2], shares.front(), shares.back());
      }
    }
  }).join();
}
