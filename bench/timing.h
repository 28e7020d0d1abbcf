// Timing for `make bench` and the microbenchmarks of scripts/: a clock, best-of loops, the length of a cycle,
// and a probe that tells whether the core is shared.
//
// A core is at times shared with another hardware thread outside this machine. Then loads, stores and integer
// work run at half speed while a loop of multiply-adds barely slows, so a short case can take half as long in
// one run as in another. The probe times 8 independent integer additions against the same 8 in one dependent
// chain: a core of its own starts four a cycle and reads about 0.27, a shared one about 0.5, whatever the
// clock. A sample counts only if the probe read below 0.3 just before and just after it.
//
// It needs nothing but the standard library, so that programs that load the library by dlopen can use it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

#include "openblas_kernels.h"

/// Seconds since some fixed time.
inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The seconds that `run()` takes.
template <class Run>
double seconds_of(Run&& run) {
  double start = now();
  run();
  return now() - start;
}

/// The least seconds that `run()` takes over `tries` tries.
template <class Run>
double best_of(int tries, Run run) {
  double best = INFINITY;
  for (int attempt = 0; attempt < tries; ++attempt) best = std::min(best, seconds_of(run));
  return best;
}

/// The best time of `body(count)` over 15 tries, for each of `count` steps.
template <class Body>
double best_per_step(Body body, long count) {
  return best_of(15, [&] { body(count); }) / double(count);
}

/// Nanoseconds of one `run()`, the best over batches of calls that each last at least 0.2 ms.
template <class Run>
double nanoseconds_a_call(Run run) {
  long count = 1;
  auto batch = [&] {
    for (long i = 0; i < count; ++i) run();
  };
  while (seconds_of(batch) < 2e-4) count *= 2;
  return 1e9 * best_per_step(
                   [&](long steps) {
                     for (long i = 0; i < steps; ++i) run();
                   },
                   count);
}

/// The best nanoseconds a call of `call(i)` for each i below `count` over `rounds` rounds, turn about: each
/// round times every one, in the reverse order every other round.
template <class Call>
std::vector<double> best_in_turn(std::size_t count, int rounds, Call call) {
  std::vector<double> best(count, INFINITY);
  for (int round = 0; round < rounds; ++round)
    for (std::size_t turn = 0; turn < count; ++turn) {
      std::size_t i = round % 2 ? count - 1 - turn : turn;
      best[i] = std::min(best[i], nanoseconds_a_call(call(i)));
    }
  return best;
}

/// Seconds a cycle, timed by a chain of dependent integer additions, one a cycle.
inline double cycle_seconds() {
  return best_per_step(
             [](long count) {
               long x = 0;
               for (long i = 0; i < count; ++i)
                 asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
             },
             10'000'000) /
         4;
}

/// Cycles a call of `body` over `count` calls, each kept apart from the next by a barrier to the compiler.
template <class Body>
double cycles_per_call(Body body, long count, double cycle) {
  auto calls = [&](long n) {
    for (long i = 0; i < n; ++i) {
      body();
      asm volatile("" ::: "memory");
    }
  };
  return best_per_step(calls, count) / cycle;
}

/// `rounds` rounds of 8 independent integer additions, four times over. The loop is written out whole, so
/// that what the compiler makes of the code around it does not count.
inline void additions_apart(long rounds) {
  long a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
  asm volatile(
      "1:\n\t"
      "add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\t"
      "add $1, %4\n\tadd $1, %5\n\tadd $1, %6\n\tadd $1, %7\n\t"
      "add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\t"
      "add $1, %4\n\tadd $1, %5\n\tadd $1, %6\n\tadd $1, %7\n\t"
      "add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\t"
      "add $1, %4\n\tadd $1, %5\n\tadd $1, %6\n\tadd $1, %7\n\t"
      "add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\t"
      "add $1, %4\n\tadd $1, %5\n\tadd $1, %6\n\tadd $1, %7\n\t"
      "dec %8\n\tjnz 1b"
      : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h), "+r"(rounds));
}

/// The same additions in one dependent chain.
inline void additions_chained(long rounds) {
  long a = 0;
  asm volatile(
      "1:\n\t"
      "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
      "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
      "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
      "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
      "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
      "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
      "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
      "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
      "dec %1\n\tjnz 1b"
      : "+r"(a), "+r"(rounds));
}

/// The time of 8 independent integer additions over that of 8 dependent ones, on the calling thread's core:
/// about 0.27 on a core of its own, about 0.5 on a shared one. It takes about 10 µs.
inline double shared_core_probe() {
  constexpr long rounds = 250;
  return best_of(3, [] { additions_apart(rounds); }) / best_of(3, [] { additions_chained(rounds); });
}

/// Whether a sample counts: the probe read a core of its own just before it and just after it.
constexpr bool on_own_core(double probe_before, double probe_after) {
  constexpr double shared_from = 0.3;
  return probe_before < shared_from && probe_after < shared_from;
}

/// The best time of the samples that count, and how many there were.
class BestSample {
 public:
  /// A sample of `seconds` a run, with the probe's readings just before and just after it.
  void take(double seconds, double probe_before, double probe_after) {
    ++taken_;
    if (on_own_core(probe_before, probe_after)) {
      ++counted_;
      best_counted_ = std::min(best_counted_, seconds);
    }
    best_taken_ = std::min(best_taken_, seconds);
  }

  int counted() const { return counted_; }

  /// True if every sample ran on a shared core: then `seconds()` is no verdict on the code.
  bool only_shared() const { return taken_ > 0 && counted_ == 0; }

  /// The best sample that counts, or the best of all if none does.
  double seconds() const { return counted_ > 0 ? best_counted_ : best_taken_; }

 private:
  int taken_ = 0, counted_ = 0;
  double best_counted_ = INFINITY, best_taken_ = INFINITY;
};

/// When to stop sampling, by the samples that count and the seconds spent. While none counts it goes on, up
/// to `give_up` seconds.
struct Sampling {
  int fewest = 3;  ///< samples that count, unless they have taken `most` seconds
  double least = 0.15, most = 1.5, give_up = 6;
  double shortest_batch = 2e-3;  ///< runs a sample double until one takes this long

  bool enough(const BestSample& samples, double seconds) const {
    if (samples.counted() == 0) return seconds >= give_up;
    return seconds >= (samples.counted() < fewest ? most : least);
  }
};

/// Samples `batch(runs)`, which returns the seconds of `runs` runs, with the probe around each sample, until
/// `sampling` says that there are enough.
template <class Batch>
BestSample sample(Batch batch, const Sampling& sampling = {}) {
  BestSample samples;
  double start = now();
  long runs = 1;
  do {
    double before = shared_core_probe();
    double seconds = batch(runs);
    samples.take(seconds / double(runs), before, shared_core_probe());
    if (seconds < sampling.shortest_batch) runs *= 2;
  } while (!sampling.enough(samples, now() - start));
  return samples;
}
