#include "fft/plan_search.h"

#include "fft/report.h"
#include "frame/views.h"

namespace vorn::fft {
namespace {

/// The splittings of a run of twos into powers of two, each up to a largest, in lexicographic order of their
/// lists, of which only those with at most a given number of factors 2 are walked: the others are never made,
/// so that a long run costs what its few candidates cost. A part is held as its exponent.
class Splittings {
 public:
  Splittings(Range positions, Index largest) : positions_(positions) {
    // Merging doubles a part while it is below the largest, so a part may reach the next power of two.
    while (most_ < positions.size() && (Index{1} << most_) < largest) ++most_;
  }

  Range positions() const { return positions_; }
  Index twos() const { return twos_; }

  /// The fewest factors 2 that a splitting of `rest` twos takes.
  Index fewest_twos(Index rest) const { return most_ == 1 ? rest : most_ == 2 ? rest % 2 : rest == 1; }

  /// To the first splitting with at most `twos` factors 2; false if there is none.
  bool start(Index twos) {
    parts_.clear();
    twos_ = 0;
    return fill(positions_.size(), twos);
  }

  /// To the next splitting with at most `twos` factors 2; false if there is none.
  bool advance(Index twos) {
    for (Index rest = 0; !parts_.empty();) {
      Index part = parts_.pop();
      rest += part;
      twos_ -= part == 1;
      for (Index larger = part + 1; larger <= min(most_, rest); ++larger)
        if (twos_ + fewest_twos(rest - larger) <= twos) {
          put(larger);
          return fill(rest - larger, twos);
        }
    }
    return false;
  }

  void append_to(Factors& candidate) const {
    for (Index part : parts_) candidate.push(Index{1} << part);
  }

 private:
  void put(Index part) {
    parts_.add([=] { return part; });
    twos_ += part == 1;
  }

  /// The first of the ways to split the `rest` that remains.
  bool fill(Index rest, Index twos) {
    if (twos_ + fewest_twos(rest) > twos) return false;
    while (rest > 0) {
      Index part = 1;
      while (twos_ + (part == 1) + fewest_twos(rest - part) > twos) ++part;
      put(part);
      rest -= part;
    }
    return true;
  }

  Range positions_;
  Index most_ = 1;  ///< the exponent of the largest part
  Index twos_ = 0;  ///< the parts of 2
  ShortList<Index, most_factors> parts_;
};

/// The candidates of one ordering of the primes that have at most a given number of factors 2. The runs turn
/// like an odometer, the first one fastest; each splits only the factors 2 that the runs after it and the
/// fewest of those before it leave.
class Mergings {
 public:
  Mergings(const Factors& ordering, Index largest, Index twos) : ordering_(ordering) {
    for (Index first = 0, end = 0; first < ordering.size(); first = end + 1) {
      for (end = first; end < ordering.size() && ordering[end] == 2;) ++end;
      if (end - first >= 2) runs_.add([&] { return Splittings{{first, end}, largest}; });
      if (end - first == 1) --twos;
    }
    twos_ = twos;
    ready_ = start_below(runs_.size());
  }

  bool has_runs() const { return runs_.size() > 0; }
  /// False once the candidates have run out.
  explicit operator bool() const { return ready_; }

  Factors current() const {
    Factors candidate;
    const Index* copied = ordering_.begin();
    for (const Splittings& run : runs_) {
      candidate.append({copied, ordering_.begin() + run.positions().first});
      run.append_to(candidate);
      copied = ordering_.begin() + run.positions().end;
    }
    candidate.append({copied, ordering_.end()});
    return candidate;
  }

  void advance() {
    Index run = 0;
    while (run < runs_.size() && !runs_.begin()[run].advance(spare_twos(run))) ++run;
    ready_ = run < runs_.size() && start_below(run);
  }

 private:
  /// The factors 2 that run `run` may take: those that the runs after it leave, less the fewest that the runs
  /// before it take.
  Index spare_twos(Index run) const {
    Index spare = twos_;
    for (Index other = 0; other < runs_.size(); ++other) {
      const Splittings& each = runs_[other];
      spare -= other < run ? each.fewest_twos(each.positions().size()) : other > run ? each.twos() : 0;
    }
    return spare;
  }

  /// Starts the runs before `run` afresh, the last first.
  bool start_below(Index run) {
    for (Index each = run - 1; each >= 0; --each)
      if (!runs_.begin()[each].start(spare_twos(each))) return false;
    return true;
  }

  const Factors& ordering_;
  Index twos_;  ///< the factors 2 that the runs may take
  bool ready_;
  ShortList<Splittings, most_factors / 3> runs_;
};

void for_each_candidate(Index n, const Search& search, const auto& visit) {
  Factors ordering = n > 1 ? prime_factors(n) : Factors{1};
  Index most_twos = search.family == Family::real ? 2 : std::ranges::count(ordering, 2) <= 4 ? 1 : 0;
  do {
    Mergings mergings(ordering, search.largest_power_of_two, most_twos);
    if (!mergings.has_runs()) visit(ordering);
    for (; mergings.has_runs() && mergings; mergings.advance()) visit(mergings.current());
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
