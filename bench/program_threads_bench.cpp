// Threads of the program that call the library at once, each with data of its own: 4 and 7 of them, with the
// thread count unset (all the processors) and 1; and the 7 members of a region of the program, nesting on and
// off. Held against OpenBLAS's on the same counts, and against the library's on one thread, which any count
// should keep up with. Each is timed turn about with what it is held against.
#include <omp.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "f77/gemm.h"
#include "f77/general.h"
#include "harness.h"
#include "openblas.h"

namespace vorn::bench {
namespace {

/// The calls of one program thread, on data of its own; `reset` lays out their inputs again, untimed.
struct Calls {
  std::function<void()> run;
  std::function<void()> reset = [] {};
};

/// Program threads that wait for each run of the job, make their calls, and end with the job.
class Crew {
 public:
  Crew(int size, int team, const std::function<Calls()>& make) : calls_(size) {
    for (Calls& mine : calls_) mine = make();
    for (int i = 0; i < size; ++i)
      threads_.emplace_back([this, i, team] {
        omp_set_num_threads(team);  // a new thread starts from the runtime's first settings
        for (int seen = 0;;) {
          generation_.wait(seen);
          seen = generation_.load();
          if (seen < 0) return;
          calls_[i].run();
          if (++finished_ == std::ssize(calls_)) finished_.notify_one();
        }
      });
  }

  ~Crew() {
    generation_ = -1;
    generation_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void reset() {
    for (Calls& mine : calls_) mine.reset();
  }

  void run() {
    finished_ = 0;
    ++generation_;
    generation_.notify_all();
    for (int done; (done = finished_.load()) < std::ssize(calls_);) finished_.wait(done);
  }

 private:
  std::vector<Calls> calls_;
  std::vector<std::thread> threads_;
  std::atomic<int> generation_ = 0, finished_ = 0;
};

/// The thread count of a program that leaves OMP_NUM_THREADS unset.
int unset() { return omp_get_num_procs(); }

using OpenblasThreads = void(int);

/// `crew` program threads with `team` threads each, which make `count` calls each of `make()`, of `work`.
Subject program_threads(const std::string& name, int crew, int team, int count, Work work, bool openblas,
                        const std::function<Calls()>& make) {
  return {name + "/program" + std::to_string(crew) + (openblas ? "/openblas" : ""), team, [=] {
            auto threads = std::make_shared<Crew>(crew, team, [&] {
              Calls one = make();
              return Calls{[one, count] {
                             for (int i = 0; i < count; ++i) one.run();
                           },
                           one.reset};
            });
            auto set_threads = openblas_entry<OpenblasThreads>("openblas_set_num_threads");
            return Job{{work.amount * crew * count, work.unit},
                       [threads, set_threads, openblas, team] {
                         if (openblas && set_threads) set_threads(team);
                         threads->run();
                         if (openblas && set_threads) set_threads(1);
                       },
                       [threads] { threads->reset(); }};
          }};
}

/// The members of a region of `members` threads of the program, with nesting on or off, each making `count`
/// calls of `make()` on data of its own, of `work`; `team` is the count that the calls inside see with
/// nesting on, and the library's calls outside the region.
Subject in_region(const std::string& name, int members, int team, int count, Work work, bool openblas,
                  bool nested, const std::function<Calls()>& make) {
  return {
      name + "/region" + std::to_string(members) + (nested ? "/nested" : "") + (openblas ? "/openblas" : ""),
      team, [=] {
        auto calls = std::make_shared<std::vector<Calls>>();
        for (int i = 0; i < members; ++i) calls->push_back(make());
        auto set_threads = openblas_entry<OpenblasThreads>("openblas_set_num_threads");
        return Job{{work.amount * members * count, work.unit},
                   [=] {
                     if (openblas && set_threads) set_threads(team);
                     const int levels = omp_get_max_active_levels();
                     omp_set_max_active_levels(nested ? 2 : 1);
#pragma omp parallel num_threads(members)
                     for (int i = 0; i < count; ++i) (*calls)[omp_get_thread_num()].run();
                     omp_set_max_active_levels(levels);
                     if (openblas && set_threads) set_threads(1);
                   },
                   [=] {
                     for (Calls& mine : *calls) mine.reset();
                   }};
      }};
}

using Gemm = void(const char*, const char*, const Index*, const Index*, const Index*, const void*,
                  const void*, const Index*, const void*, const Index*, const void*, void*, const Index*,
                  std::size_t, std::size_t);
using Getrf = void(const Index*, const Index*, void*, const Index*, Index*, Index*);

template <Scalar T>
std::function<Calls()> gemm_calls(Index n, bool openblas) {
  return [=] {
    Array<T> a = random_array<T>(n * n), b = random_array<T>(n * n, 2), c = zeros<T>(n * n);
    if (!openblas)
      return Calls{[=] { f77::gemm('N', 'N', n, n, n, T(1), a.get(), n, b.get(), n, T(1), c.get(), n); }};
    auto entry = openblas_entry<Gemm>(is_complex<T> ? "zgemm_" : "dgemm_");
    return Calls{[=] {
      const T one(1);
      entry("N", "N", &n, &n, &n, &one, a.get(), &n, b.get(), &n, &one, c.get(), &n, 1, 1);
    }};
  };
}

std::function<Calls()> getrf_calls(Index n, bool openblas) {
  return [=] {
    // A copy of the matrix before each call is part of the pattern, for both.
    Array<double> given = random_array<double>(n * n), a = zeros<double>(n * n);
    auto pivots = std::make_shared<std::vector<Index>>(n);
    auto entry = openblas ? openblas_entry<Getrf>("dgetrf_") : nullptr;
    return Calls{[=] {
      std::memcpy(a.get(), given.get(), sizeof(double) * n * n);
      Index info = 0;
      if (entry)
        entry(&n, &n, a.get(), &n, pivots->data(), &info);
      else
        f77::getrf(n, n, a.get(), n, pivots->data(), info);
    }};
  };
}

/// The library and OpenBLAS on the counts that a program leaves unset and sets to 1, and the library on the
/// unset count against its own on 1.
void program_cases(const std::string& name, int count, Work work, const auto& calls) {
  for (int crew : {4, 7}) {
    auto ours = [&](int team) { return program_threads(name, crew, team, count, work, false, calls(false)); };
    auto theirs = [&](int team) { return program_threads(name, crew, team, count, work, true, calls(true)); };
    compare_turn_about(ours(unset()), ours(1), 0.9);
    if (openblas("dgemm_") == nullptr) continue;
    for (int team : {unset(), 1}) compare_turn_about(ours(team), theirs(team), 1.0);
  }
}

/// The library inside a region of the program, nesting on and off, with the count unset against its own with
/// a count of 1 and against OpenBLAS's alike.
void region_cases(const std::string& name, int count, Work work, const auto& calls) {
  for (bool nested : {false, true}) {
    auto ours = [&](int team) { return in_region(name, 7, team, count, work, false, nested, calls(false)); };
    compare_turn_about(ours(unset()), ours(1), 0.9);
    if (openblas("dgemm_") == nullptr) continue;
    compare_turn_about(ours(unset()), in_region(name, 7, unset(), count, work, true, nested, calls(true)),
                       1.0);
  }
}

const Cases cases([] {
  program_cases("dgemm/64", 100, multiply_adds<double>(64.0 * 64 * 64),
                [](bool openblas) { return gemm_calls<double>(64, openblas); });
  program_cases("dgetrf/100", 40, operations(2.0 / 3 * 100 * 100 * 100),
                [](bool openblas) { return getrf_calls(100, openblas); });
  program_cases("zgemm/32", 100, multiply_adds<Complex64>(32.0 * 32 * 32),
                [](bool openblas) { return gemm_calls<Complex64>(32, openblas); });
  region_cases("dgemm/200", 10, multiply_adds<double>(200.0 * 200 * 200),
               [](bool openblas) { return gemm_calls<double>(200, openblas); });
  region_cases("dgetrf/300", 4, operations(2.0 / 3 * 300 * 300 * 300),
               [](bool openblas) { return getrf_calls(300, openblas); });
});

}  // namespace
}  // namespace vorn::bench
