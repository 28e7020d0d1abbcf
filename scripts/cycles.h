// Timing for the microbenchmarks: the best time a step over a few tries, and the length of a cycle.
#pragma once

#include <algorithm>
#include <chrono>

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The best time of `body(count)` over a few tries, for each of `count` steps.
template <class Body>
double best_per_step(Body body, long count) {
  double best = 1e9;
  for (int attempt = 0; attempt < 15; ++attempt) {
    double start = now();
    body(count);
    best = std::min(best, (now() - start) / double(count));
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
