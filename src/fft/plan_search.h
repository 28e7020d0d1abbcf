// The search for the fastest list of factors, which serves every family of transforms.
#pragma once

#include <functional>
#include <tuple>

#include "fft/factors.h"
#include "frame/alignment.h"
#include "frame/checked.h"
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

/// Seconds from some fixed start, which the search times calls by: `wallclock`, or a clock that a test
/// drives.
using Clock = double (*)();

/// The time of a call that `run(calls)` makes, or -1 if one could not run.
double time_a_call(Index calls, const auto& run, Clock clock = wallclock) {
  double start = clock();
  bool ran = run(calls);
  return ran ? (clock() - start) / double(calls) : -1;
}

/// The time of a call of a candidate plan, as the calls that repeat the plan take it, or `refused`.
/// `run(calls)` makes that many calls, as the caller's calls will run them, and returns false if one could
/// not run. `best` is the time of a call that the candidate must beat, if it is positive.
/// - The first call is timed. A long one counts as the first run. A short one warms: it makes what the calls
///   that repeat the plan keep, and the runs are then of `batch` calls each.
/// - The shortest of three runs counts. The first stops a candidate that passes twice the best, as the clock
///   may have caught it at a bad moment: a long one then costs a single call. A later run stops it once it
///   passes the best, where a third could only confirm that it lost.
/// - A run that the clock gives no time does not count, but ends a try.
/// A positive `first` is the time of a first call that was made already.
double time_calls(double best, Index batch, const auto& run, double first = 0, Clock clock = wallclock) {
  if (first <= 0) first = time_a_call(1, run, clock);
  if (first < 0) return refused;
  bool warming = first < long_call;
  int counted = warming ? 0 : 1;
  double shortest = warming ? refused : first;
  auto loses = [&] { return best > 0 && shortest > (counted <= 1 ? 2 * best : best); };
  for (int tries = counted; tries < 3 && !(counted > 0 && loses()); ++tries) {
    double elapsed = time_a_call(warming ? batch : 1, run, clock);
    if (elapsed < 0) return refused;
    if (elapsed > 0) shortest = std::min(shortest, elapsed), ++counted;
  }
  return shortest;
}

/// Where the arrays of a trial lie in one block. Each starts at a chosen place within a page, wherever the
/// block lies: with arrays wherever the heap put them, their places against each other changed from one
/// search to the next, and with them which lists looked fastest.
template <class E>
class Layout {
 public:
  static constexpr Index page = page_bytes / Index(sizeof(E));

  /// Room for `size` elements from `eighths` eighths of a page past the start of a page on; where they
  /// start, counted from the block's first page. Past the largest size the block is `Size::too_large`, which
  /// no workspace grants, and the starts are then not to be used.
  Index add(Size size, Index eighths) {
    Size start = (end_ + (page - 1)) / page * page + eighths * page / 8;
    end_ = start + size;
    return start.value();
  }
  /// Of a block that holds the arrays wherever it lies.
  Size block_size() const { return end_ + page; }
  static E* first_page(E* block) { return block + before_boundary(block, page_bytes); }

 private:
  Size end_ = 0;
};

/// The runs of a short candidate and of the best so far, turn about.
inline constexpr int rounds_against_best = 5;

/// A search's trial that keeps the best plan so far ready beside the candidate. The time of a short call
/// then comes from runs of the two turn about, as the best plan's time scaled by the ratio of their shortest
/// runs: a core that another thread shares, or whose clock changes, changes both alike. A long call is timed
/// alone, which costs half as much.
///
/// `Trial` has two places for plans: `make(place, candidate)` makes one ready, false if it cannot, and
/// `run(place, calls)` makes calls of it, as `time_calls` has them; `batch()` is the calls of a run.
template <class Trial, class Candidate>
class TurnAbout {
 public:
  explicit TurnAbout(Trial& trial, Clock clock = wallclock) : trial_(trial), clock_(clock) {}
  explicit operator bool() const { return bool(trial_); }

  /// The time of a call of the candidate, or `refused`. It becomes the best if it is below the best.
  double time(const Candidate& candidate) {
    int place = best_ == 0 ? 1 : 0;
    if (!trial_.make(place, candidate)) return refused;
    double time = best_ < 0 ? time_calls(0, trial_.batch(), runs(place), 0, clock_) : against_best(place);
    if (time < best_time_) std::tie(best_, best_time_) = std::pair(place, time);
    return time;
  }

 private:
  auto runs(int place) {
    return [this, place](Index calls) { return trial_.run(place, calls); };
  }

  /// A short candidate: the first call warms, and each run comes after one call that warms again. One that
  /// seems to beat the best is timed against it once more, and the slower of the two ratios counts: a
  /// disturbance that slowed the best alone in one turn then makes no winner.
  double against_best(int place) {
    double first = time_a_call(1, runs(place), clock_);
    if (first < 0 || first >= long_call) return time_calls(best_time_, 1, runs(place), first, clock_);
    double ratio = ratio_to_best(place);
    if (ratio >= 0 && ratio < 1) {
      double again = ratio_to_best(place);
      ratio = again < 0 ? again : std::max(ratio, again);
    }
    return ratio < 0 ? refused : best_time_ * ratio;
  }

  /// The shortest run of the candidate over the shortest of the best, turn about, or -1.
  double ratio_to_best(int place) {
    double shortest = refused, shortest_best = refused;
    for (int round = 0; round < rounds_against_best && shortest <= 2 * shortest_best; ++round) {
      // Each goes first in turn, so that a disturbance that comes with every other run finds both.
      bool candidate_first = round % 2 == 0;
      double elapsed = candidate_first ? warmed_time(place) : 0;
      double elapsed_best = warmed_time(best_);
      if (!candidate_first) elapsed = warmed_time(place);
      if (elapsed < 0 || elapsed_best < 0) return -1;
      if (elapsed > 0) shortest = std::min(shortest, elapsed);
      if (elapsed_best > 0) shortest_best = std::min(shortest_best, elapsed_best);
    }
    return shortest < refused && shortest_best < refused ? shortest / shortest_best : -1;
  }

  double warmed_time(int place) {
    return trial_.run(place, 1) ? time_a_call(trial_.batch(), runs(place), clock_) : -1;
  }

  Trial& trial_;
  Clock clock_;
  int best_ = -1;  ///< the place of the best plan, if any
  double best_time_ = refused;
};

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
