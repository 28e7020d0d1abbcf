// Times a small DGEMM, DGETRF and ZGEMM made by a thread that the program started, on one core, with the
// thread count that the program sets: where its team cannot pay, as on a thread whose team sleeps, the shares
// that the count gives are made one after another, against the call on one thread. So it shows what the
// shares of a count cost a thread that calls alone, which bounds what program threads that take every core
// can reach with that count.
//
//     cmake --build build --target script_shares_in_turn
//     taskset -c 0 build/scripts/shares_in_turn build/libvorn.so 1 2 3 4 7 8 15 [dgemm:200 dgetrf:300 ...]
//
// Each argument after the library is a thread count, or a routine (dgemm, dgetrf or zgemm) and its order;
// without routines it times DGEMM of 64, DGETRF of 100 and ZGEMM of 32. For each routine and count, 15 rounds
// time the call with that count and with a count of 1 turn about, each the best of batches for about 4 ms; it
// prints the median time of a call and the median, least and largest of one thread's time over that time.
//
// With `region:M` the calls are made instead by each of the M members of a region of the program's, with
// nesting on, as the count set for the next level; the members time together, round by round, on arrays of
// their own, and the figures are taken over every member's rounds. With M the cores that it runs on, every
// core is held, so the members' teams find none to spare:
//
//     OMP_WAIT_POLICY=passive taskset -c 0-6 build/scripts/shares_in_turn build/libvorn.so region:7 7
//     dgemm:200
#include <dlfcn.h>
#include <omp.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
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

struct Routine {
  std::string name;
  std::function<void()> run;
};

/// The routines asked for, each on arrays of its own; empty if one is unknown.
std::vector<Routine> routines_of(const std::vector<std::pair<std::string, Int>>& wanted, Dgemm* dgemm,
                                 Zgemm* zgemm, Dgetrf* dgetrf) {
  std::vector<Routine> routines;
  for (const auto& [routine, order] : wanted) {
    const Int n = std::max<Int>(order, 1);
    auto a = std::make_shared<std::vector<double>>(n * n), b = std::make_shared<std::vector<double>>(n * n),
         c = std::make_shared<std::vector<double>>(n * n);
    for (Int i = 0; i < n * n; ++i) {
      (*a)[i] = double((i * 7919) % 1000) / 1000 + (i % (n + 1) == 0 ? 100 : 0);
      (*b)[i] = 0.25;
    }
    auto pivots = std::make_shared<std::vector<Int>>(n);
    auto za = std::make_shared<std::vector<std::complex<double>>>(n * n, std::complex<double>{0.5, 0.25});
    auto zc = std::make_shared<std::vector<std::complex<double>>>(n * n);
    const std::string name = routine + " " + std::to_string(n);
    if (routine == "dgemm")
      routines.push_back({name, [=] {
                            const double one = 1;
                            dgemm("N", "N", &n, &n, &n, &one, a->data(), &n, b->data(), &n, &one, c->data(),
                                  &n, 1, 1);
                          }});
    else if (routine == "dgetrf")
      routines.push_back({name, [=] {
                            *c = *a;
                            Int info = 0;
                            dgetrf(&n, &n, c->data(), &n, pivots->data(), &info);
                          }});
    else if (routine == "zgemm")
      routines.push_back({name, [=] {
                            const std::complex<double> one = 1;
                            zgemm("N", "N", &n, &n, &n, &one, za->data(), &n, za->data(), &n, &one,
                                  zc->data(), &n, 1, 1);
                          }});
    else
      return std::fprintf(stderr, "no routine %s\n", routine.c_str()), std::vector<Routine>{};
  }
  return routines;
}

/// For each routine and count, the median over `rounds` of one thread's time over the time with the count,
/// each timed turn about with the other, and the median time with the count; those of every member where a
/// region of the program's runs them.
struct Figures {
  std::vector<double> seconds, shares;
};

void time_turn_about(const std::vector<Routine>& routines, const std::vector<int>& counts, int rounds,
                     std::vector<Figures>& figures, bool in_region) {
  std::size_t at = 0;
  for (const Routine& routine : routines)
    for (int threads : counts) {
      for (int round = 0; round < rounds; ++round) {
        double timed[2];
        for (int turn = 0; turn < 2; ++turn) {
          const int which = (turn + round) % 2;
          if (in_region) {
#pragma omp barrier
          }
          omp_set_num_threads(which == 0 ? 1 : threads);
          timed[which] = best_call(routine.run);
        }
#pragma omp critical
        figures[at].seconds.push_back(timed[1]), figures[at].shares.push_back(timed[0] / timed[1]);
      }
      ++at;
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LIBRARY THREADS... [ROUTINE:ORDER...]\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  auto dgemm = reinterpret_cast<Dgemm*>(dlsym(library, "dgemm_"));
  auto zgemm = reinterpret_cast<Zgemm*>(dlsym(library, "zgemm_"));
  auto dgetrf = reinterpret_cast<Dgetrf*>(dlsym(library, "dgetrf_"));
  std::vector<int> counts;
  std::vector<std::pair<std::string, Int>> wanted;
  int members = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("region:", 0) == 0)
      members = std::atoi(word.c_str() + 7);
    else if (auto colon = word.find(':'); colon != std::string::npos)
      wanted.emplace_back(word.substr(0, colon), std::atol(word.c_str() + colon + 1));
    else
      counts.push_back(std::atoi(argv[i]));
  }
  if (wanted.empty()) wanted = {{"dgemm", 64}, {"dgetrf", 100}, {"zgemm", 32}};
  if (routines_of(wanted, dgemm, zgemm, dgetrf).empty()) return 2;
  constexpr int rounds = 15;
  std::vector<Figures> figures(wanted.size() * counts.size());
  if (members > 0) {
    // Every member of a region of the program's, nesting on, calls with the count set for the next level.
    omp_set_max_active_levels(2);
#pragma omp parallel num_threads(members)
    {
      std::vector<Routine> own = routines_of(wanted, dgemm, zgemm, dgetrf);
      time_turn_about(own, counts, rounds, figures, true);
    }
  } else {
    // A thread that the program started, as the threads that call at once are.
    std::thread([&] {
      time_turn_about(routines_of(wanted, dgemm, zgemm, dgetrf), counts, rounds, figures, false);
    }).join();
  }
  std::size_t at = 0;
  for (const auto& [routine, order] : wanted)
    for (int threads : counts) {
      auto& [seconds, shares] = figures[at++];
      std::sort(seconds.begin(), seconds.end());
      std::sort(shares.begin(), shares.end());
      std::printf("%-11s %3d threads: %8.2f us, %.2f of one thread's speed (%.2f to %.2f)\n",
                  (routine + " " + std::to_string(order)).c_str(), threads, seconds[seconds.size() / 2] * 1e6,
                  shares[shares.size() / 2], shares.front(), shares.back());
    }
}
