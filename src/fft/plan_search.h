// The search for the fastest list of factors, which serves every family of transforms.
#pragma once

#include <functional>

#include "fft/factors.h"
#include "frame/timer.h"

namespace vorn::fft {

/// The time with which a timing routine refuses a candidate.
inline constexpr double refused = 1.0e9;

/// Times the factors `q` for length n; the arguments are those of CFFTTIME. `time` comes in as the best so
/// far. A positive `flag` asks for a check of accuracy, and goes out negative if that fails.
using Timer = std::function<void(Index verbosity, Index& flag, Index n, Index nq, const Index* q,
                                 Index& algorithm, double& time)>;

/// Whether a timing routine that is handed `time` has the first candidate of a search.
constexpr bool opens_search(double time) { return time < -9.0; }

/// The shortest of three runs, or `refused`. It stops early at twice a positive `reference`.
double shortest_time(double reference, const auto& run) {
  double shortest = refused;
  for (int repeat = 0; repeat < 3; ++repeat) {
    double start = wallclock();
    run();
    double elapsed = wallclock() - start;
    if (elapsed <= 0) continue;
    shortest = std::min(shortest, elapsed);
    if (reference > 0 && shortest > 2 * reference) break;
  }
  return shortest;
}

/// The calls of a transform of n points that make one timed run. The time of a run is that of a call, as
/// the calls that repeat one plan take it; a short one is timed over many, whose time the clock's own
/// cost and jitter then hardly touch.
constexpr Index calls_a_run(Index n) { return std::max<Index>(1, 16384 / std::max<Index>(n, 1)); }

/// The time of a call, from the shortest of three runs of `calls` calls each, or `refused`. `reference` is
/// the time of a call too: the runs stop early at twice it.
double shortest_call_time(double reference, Index calls, const auto& call) {
  double shortest = shortest_time(reference > 0 ? reference * double(calls) : reference, [&] {
    for (Index i = 0; i < calls; ++i) call();
  });
  return shortest < refused ? shortest / double(calls) : refused;
}

/// Real transforms tolerate more factors 2 in a candidate.
enum class Family { real, complex };

struct Search {
  Family family;
  Index largest_power_of_two;  ///< into which a run of twos may be merged
  Index verbosity = 0;
  Index flag = 0;       ///< handed afresh to every call of the timer
  Index algorithm = 0;  ///< handed to its first call
};

struct Fastest {
  Factors factors;  ///< none if every candidate was refused
  Index algorithm = 0;
  double time = refused;
  bool inaccurate = false;  ///< some candidate failed its check
};

/// Times the orderings of the prime factors of n, with runs of twos merged in every way. The earlier of two
/// equal candidates wins.
Fastest search_plan(Index n, const Search& search, const Timer& timer);

namespace entry {

/// A timer that takes every argument by address.
using TimingRoutine = void (*)(const Index* verbosity, Index* flag, const Index* n, const Index* nq,
                               const Index* q, Index* algorithm, double* time);

void fftplantime(Index iverb, Index& flag, Index n, Index itype, Index maxfac, TimingRoutine timefn,
                 Index& nq, Index* q, Index& ialg);

}  // namespace entry
}  // namespace vorn::fft
