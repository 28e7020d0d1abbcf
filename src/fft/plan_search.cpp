#include "fft/plan_search.h"

#include "fft/report.h"
#include "frame/views.h"

namespace vorn::fft {
namespace {

/// Two or more neighbouring twos in an ordering, and the powers of two into which they are now merged.
struct Run {
  Range positions;
  Factors parts;

  void restart() {
    parts.clear();
    parts.push(2, positions.size());
  }

  /// Steps to the next merging in lexicographic order. After the last it restarts, and returns false.
  bool advance(Index largest) {
    for (Index spare = 1; parts.size() > 1;) {
      spare *= parts.pop();
      if (parts.back() >= largest) continue;
      parts.push(2 * parts.pop());
      parts.push(2, divide_out(spare, 2) - 1);
      return true;
    }
    restart();
    return false;
  }
};

/// The candidates of one ordering of the primes. The runs turn like an odometer, the first one fastest.
class Mergings {
 public:
  explicit Mergings(const Factors& ordering) : ordering_(ordering) {
    for (Index first = 0, end = 0; first < ordering.size(); first = end + 1) {
      for (end = first; end < ordering.size() && ordering[end] == 2;) ++end;
      if (end - first >= 2) runs_.add([&] { return Run{{first, end}, {}}; });
    }
    for (Run& run : runs_) run.restart();
  }

  bool has_runs() const { return !runs_.empty(); }

  Factors current() const {
    Factors candidate;
    const Index* copied = ordering_.begin();
    for (const Run& run : runs_) {
      candidate.append({copied, ordering_.begin() + run.positions.first});
      candidate.append(run.parts);
      copied = ordering_.begin() + run.positions.end;
    }
    candidate.append({copied, ordering_.end()});
    return candidate;
  }

  bool advance(Index largest) {
    return std::ranges::any_of(runs_, [&](Run& run) { return run.advance(largest); });
  }

 private:
  const Factors& ordering_;
  ShortList<Run, most_factors / 3> runs_;
};

void for_each_candidate(Index n, const Search& search, const auto& visit) {
  Factors ordering = n > 1 ? prime_factors(n) : Factors{1};
  Index most_twos = search.family == Family::real ? 2 : std::ranges::count(ordering, 2) <= 4 ? 1 : 0;
  do {
    Mergings mergings(ordering);
    do {
      Factors candidate = mergings.current();
      if (!mergings.has_runs() || std::ranges::count(candidate, 2) <= most_twos) visit(candidate);
    } while (mergings.advance(search.largest_power_of_two));
  } while (std::next_permutation(ordering.begin(), ordering.end()));
}

void print_fastest(Index n, const Fastest& fastest) {
  print_line("\n\n  Best Plan found for N = ", IntegerField{n, 12}, " is:");
  print_line("   IALG = ", IntegerField{fastest.algorithm, 2},
             " NQ = ", IntegerField{fastest.factors.size(), 6}, " Q: ", FactorFields{fastest.factors});
  print_line("\n  Time taken for this plan = ", FixedField{fastest.time, 20, 16}, "(secs)");
}

/// The plan as Fortran data statements, for a table of twenty entries to a length.
void print_data_statements(Index n, const Fastest& fastest) {
  Index count = fastest.factors.size();
  print_line("      DATA (P2(I,", IntegerField{n, 5}, "),I=1,20)/", IntegerField{count, 2}, ",",
             FactorFields{.factors = fastest.factors, .before = "", .width = 4, .after = ",", .per_line = 8});
  print_line("     * ", IntegerField{19 - count, 2}, "*0/");
  print_line("      DATA (IALG2(", IntegerField{n, 5}, ")/", IntegerField{fastest.algorithm, 1}, "/");
}

}  // namespace

Fastest search_plan(Index n, const Search& search, const Timer& timer) {
  constexpr Index data_statements = -999;
  constexpr double nothing_timed = -10.0;

  Fastest fastest;
  Index algorithm = fastest.algorithm = search.algorithm;
  double time = nothing_timed;
  for_each_candidate(n, search, [&](const Factors& candidate) {
    Index flag = search.flag;
    timer(search.verbosity, flag, n, candidate.size(), candidate.begin(), algorithm, time);
    fastest.inaccurate |= flag < 0;
    if (time < fastest.time) fastest = {candidate, algorithm, time, fastest.inaccurate};
    time = fastest.time;
  });

  if (search.verbosity >= 1) print_fastest(n, fastest);
  if (search.verbosity == data_statements) print_data_statements(n, fastest);
  return fastest;
}

void entry::fftplantime(Index iverb, Index& flag, Index n, Index itype, Index maxfac, TimingRoutine timefn,
                        Index& nq, Index* q, Index& ialg) {
  auto by_address = [timefn](Index verbosity, Index& check, Index length, Index count, const Index* factors,
                             Index& algorithm, double& time) {
    timefn(&verbosity, &check, &length, &count, factors, &algorithm, &time);
  };
  Fastest fastest =
      search_plan(n, {itype == 2 ? Family::real : Family::complex, maxfac, iverb, flag, ialg}, by_address);
  if (fastest.inaccurate) flag = -1;
  if (fastest.factors.empty()) return;
  nq = fastest.factors.size();
  std::ranges::copy(fastest.factors, q);
  ialg = fastest.algorithm;
}

}  // namespace vorn::fft
