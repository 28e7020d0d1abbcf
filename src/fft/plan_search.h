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

/// A call at least this long needs no warming: its first call counts as one of its runs.
inline constexpr double long_call = 1.0e-4;

/// The calls of a transform of `points` points that make one run of a short call, so that the clock's own
/// cost and jitter hardly touch its time.
constexpr Index calls_a_run(Index points) { return std::max<Index>(1, 16384 / std::max<Index>(points, 1)); }

/// The time of a call of a candidate plan, as the calls that repeat the plan take it, or `refused`.
/// `run(calls)` makes that many calls, as the caller's calls will run them, and returns false if one could
/// not run. `best` is the time of a call that the candidate must beat, if it is positive; a candidate whose
/// time passes twice it cannot win, and it stops there.
/// - The first call is timed. A long one counts as the first run, and one that passes twice the best costs
///   the candidate no further call.
/// - A shorter first call warms: it makes what the calls that repeat the plan keep. The runs are then of
///   `batch` calls each.
/// - The shortest of three runs counts; a run that the clock gives no time does not count, but ends a try.
double time_calls(double best, Index batch, const auto& run) {
  bool ran = true;
  auto time = [&](Index calls) {
    double start = wallclock();
    ran &= run(calls);
    return (wallclock() - start) / double(calls);
  };
  auto cannot_win = [&](double time) { return best > 0 && time > 2 * best; };

  double first = time(1);
  if (!ran) return refused;
  bool warming = first < long_call;
  double shortest = warming ? refused : first;
  if (!warming && cannot_win(first)) return first;
  for (int tries = warming ? 0 : 1; tries < 3; ++tries) {
    double elapsed = time(warming ? batch : 1);
    if (!ran) return refused;
    if (elapsed > 0) shortest = std::min(shortest, elapsed);
    if (cannot_win(shortest)) break;
  }
  return shortest;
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
