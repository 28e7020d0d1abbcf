// Planning by timing: trial transforms of one list of factors under each algorithm that admits it.
#include "fft/complex/admission.h"
#include "fft/complex/complex.h"
#include "fft/complex/entries.h"
#include "fft/complex/kept_plan.h"
#include "fft/plan_search.h"
#include "fft/report.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

/// The level of IVERB above which each attempt is printed.
constexpr Index print_attempts = 10;

/// The trial arrays of the calls of many sequences or of several axes stay within this size; larger calls
/// are timed on one sequence.
constexpr Index most_trial_bytes = Index{1} << 26;

/// A contiguous sequence and room for the COMM of one or two plans, on which they are tried as xFFT1D and
/// xFFT1DX run them: in place, or into a second sequence.
template <Scalar T>
class SequenceTrial {
 public:
  using R = RealOf<T>;

  /// The result, if it has its own place, starts half a page after the sequence modulo pages, and each COMM
  /// a quarter.
  SequenceTrial(Index n, bool in_place, Index places = 1) : n_(n) {
    Layout<R> layout;
    x_ = layout.add(Size(2) * n, 0);
    y_ = in_place ? x_ : layout.add(Size(2) * n, 4);
    for (Index place = 0; place < places; ++place)
      comm_[place] = layout.add(Size(is_single<T> ? 10 : 6) * n + 100, 2);
    if (!memory_.reserve(layout.block_size())) return;
    std::fill_n(data(x_), 2 * n, R(1));
    if (!in_place) std::fill_n(data(y_), 2 * n, R(1));
  }

  explicit operator bool() const { return bool(memory_); }
  Index batch() const { return calls_a_run(n_); }

  bool make(Index place, const Recipe& recipe) {
    Plan<T> plan{n_, recipe, nullptr};
    Comm<T>(comm(place), {&n_, 1}).write(0, plan);
    return true;
  }

  /// Forward calls.
  bool run(Index place, Index calls) const {
    bool ran = true;
    for (Index i = 0; i < calls; ++i) ran &= transform(place, -1);
    return ran;
  }

  /// The largest change that the plan in place 0 makes to a known sequence, forward and back in place; NaN
  /// if any is.
  R round_trip_error() {
    R* x = data(x_);
    for (Index i = 0; i < 2 * n_; ++i) x[i] = 1 - 1 / R(i + 1);
    if (!transform(0, -1, true) || !transform(0, 1, true)) return std::numeric_limits<R>::infinity();
    R error = 0;
    for (Index i = 0; i < 2 * n_ && !is_nan(error); ++i)
      error = std::max(std::abs(x[i] - 1 + 1 / R(i + 1)), error);
    return error;
  }

 private:
  R* data(Index start) const { return Layout<R>::first_page(memory_.data()) + start; }
  R* comm(Index place) const { return data(comm_[place]); }

  /// As the caller's xFFT1D and xFFT1DX run, which keep on their thread what they prepared from COMM for the
  /// next call.
  bool transform(Index place, Index mode, bool in_place = false) const {
    T* x = reinterpret_cast<T*>(data(x_));
    T* y = in_place ? x : reinterpret_cast<T*>(data(y_));
    R scale = 1 / std::sqrt(R(n_));
    if (!is_short(n_) && run_kept_sequence(comm(place), n_, direction_of(mode), scale, x, y)) return true;
    return serve<T>({mode, scale, 1, {x, y, {{{n_, 1, 1}}}}, comm(place)});
  }

  Index n_;
  Index x_ = 0, y_ = 0, comm_[2] = {};  ///< where the arrays start in the block
  Workspace<R> memory_;
};

/// Arrays laid out as those of the caller's calls, on which the passes of a length along each of its axes
/// are tried with two plans: many sequences, or those along an axis of a plane or a cube.
template <Scalar T>
class AxisTrial {
 public:
  using R = RealOf<T>;

  /// Of the axes from `axis` on that have length n, as one plan serves them.
  AxisTrial(Index n, const Arrays<T>& calls, Index rank, Index axis) : n_(n) {
    Size from_end = 1, to_end = 1;
    for (const Axis& each : calls.axes) {
      from_end += Size(each.length - 1) * each.from;
      to_end += Size(each.length - 1) * each.to;
    }
    // The result, if it has its own place, starts half a page after the input modulo pages, and each table
    // a quarter.
    bool in_place = calls.from == calls.to;
    Layout<T> layout;
    Index from = layout.add(in_place ? std::max(from_end, to_end) : from_end, 0);
    Index to = in_place ? from : layout.add(to_end, 4);
    for (Index& table : tables_) table = layout.add((table_size<T>(n) + 1) / 2, 2);
    ready_ =
        layout.block_size() <= most_trial_bytes / Index(sizeof(T)) && memory_.reserve(layout.block_size());
    if (!ready_) return;
    T* start = Layout<T>::first_page(memory_.data());
    std::fill(start + from, start + to + (in_place ? std::max(from_end, to_end) : to_end).value(), T(1));

    // The first axis goes from the input to the result, and every later one runs in place on the result.
    for (Index first = axis; first < rank && calls.axes[first].length == n; ++first) {
      Arrays<T> pass{start + (first == 0 ? from : to), start + to, {}};
      pass.axes[0] = calls.axes[first];
      for (Index other = 0, next = 1; other < 3; ++other)
        if (other != first) pass.axes[next++] = calls.axes[other];
      for (Axis& each : pass.axes) {
        if (first > 0) each.from = each.to;
        if (in_place && first == 0) each.to = each.from;
      }
      passes_.add([&] { return pass; });
    }
    points_ = (calls.size() * passes_.size()).value();
  }

  explicit operator bool() const { return ready_; }
  Index batch() const { return calls_a_run(points_); }

  bool make(Index place, const Recipe& recipe) {
    auto* table = reinterpret_cast<R*>(Layout<T>::first_page(memory_.data()) + tables_[place]);
    plans_[place] = {n_, recipe, table};
    write_table<T>(n_, recipe, table);
    return true;
  }

  /// Forward calls of the passes.
  bool run(Index place, Index calls) const {
    R scale = 1 / std::sqrt(R(n_));
    bool ran = true;
    for (Index i = 0; i < calls; ++i)
      for (const Arrays<T>& pass : passes_)
        ran &= transform_axes<T>({&plans_[place], 1}, Direction::forward, scale, 0, pass);
    return ran;
  }

 private:
  Index n_;
  Index points_ = 0;
  bool ready_ = false;
  Index tables_[2] = {};  ///< where they start in the block
  Workspace<T> memory_;
  ShortList<Arrays<T>, 3> passes_;
  Plan<T> plans_[2];
};

template <Scalar T>
void print_title(Index verbosity, Index flag, Index n) {
  print_line(" ");
  print_timing_title(is_single<T> ? "CFFT1D" : "ZFFT1D", n);
  if (verbosity <= print_results) return;
  print_line(flag > (is_single<T> ? 0 : 1) ? "\n     Time       Error     IALG         NQ            Q"
                                           : "\n     Time     IALG        NQ        Q                 ");
}

/// A row of the report that ends with a recipe.
void print_row(Index algorithm, std::span<const Index> factors, const auto&... fields) {
  print_line(" ", fields..., IntegerField{algorithm, 3}, " ", IntegerField{std::ssize(factors), 8},
             FactorFields{factors});
}

/// Checks the plan last timed and prints what the verbosity asks for. False if it is inaccurate.
template <Scalar T>
bool check_and_report(SequenceTrial<T>& trial, Index verbosity, bool check, Index n, const Recipe& recipe,
                      double time) {
  using R = RealOf<T>;
  R tolerance = R(n) * R(is_single<T> ? 8.0e-7 : 3.2e-14);
  R limit = tolerance * R(recipe.factors.empty() ? 0 : std::ranges::max(recipe.factors));
  R error = check ? trial.round_trip_error() : 0;
  bool accurate = error <= limit;
  auto algorithm = Index(recipe.algorithm);
  if (verbosity > print_results) {
    if (!accurate) print_tolerance_warning(tolerance);
    if (check) {
      print_row(algorithm, recipe.factors, FixedField{time, 12, 7}, " ", FixedField{error, 12, 9});
    } else {
      print_row(algorithm, recipe.factors, FixedField{time, 12, 7});
    }
  } else if (!accurate) {
    print_row(algorithm, recipe.factors, "** TEST FAILED FOR PLAN: ");
    print_line("    Error               = ", FixedField{error, 13, 8});
    print_line("   Tolerance           = ", FixedField{limit, 13, 8});
  }
  return accurate;
}

/// Whether a list of factors makes a plan of n: factors of 2 or more whose product, which may not wrap, is n,
/// as the real transforms time them. A length of 1 takes any list.
bool is_sound(Index n, std::span<const Index> factors) {
  return n >= 1 && std::ssize(factors) < most_factors && (n == 1 || multiply_to(factors, n));
}

/// The algorithm numbers that the timing routine tries, in order: a report of every attempt shows each of
/// them, admitted or not. Single precision tries the numbers of its plans; double every number to 5, with 3,
/// which no plan has, and 4, which only single plans have.
constexpr Index single_numbers[] = {0, 2, 4, 5};
constexpr Index double_numbers[] = {0, 1, 2, 3, 4, 5};

/// Times a sound list under each algorithm number that admits it, in order, by `timed(recipe, best)`, and
/// leaves the best time and its number in `time` and `algorithm`; `time` comes in as the best of the search,
/// and `best` is the best yet. `before(number, timed)` comes before each number, and `after(recipe, time)`
/// after each that is timed.
template <Scalar T>
void time_algorithms(const auto& timed, Index n, std::span<const Index> factors, bool sound, Index& algorithm,
                     double& time, const auto& before, const auto& after) {
  double best = time;
  time = refused;
  algorithm = Index(Algorithm::general);
  for (Index number : is_single<T> ? std::span<const Index>(single_numbers) : double_numbers) {
    bool admitted = sound && admits<T>(Algorithm(number), n, Factors(factors));
    before(number, admitted);
    if (!admitted) continue;
    Recipe recipe{Algorithm(number), Factors(factors)};
    double taken = timed(recipe, best);
    after(recipe, taken);
    best = best > 0 ? std::min(best, taken) : taken;
    if (taken < time) std::tie(time, algorithm) = std::pair(taken, number);
  }
}

/// The fastest plan of n on a trial of two places, each candidate timed against the best, or the default
/// plan if none could be timed.
template <Scalar T>
Recipe fastest_recipe(Index n, auto& trial) {
  TurnAbout<std::remove_reference_t<decltype(trial)>, Recipe> turns(trial);
  auto timed = [&](const Recipe& recipe, double) { return turns.time(recipe); };
  auto timer = [&](Index, Index&, Index length, Index nq, const Index* q, Index& algorithm, double& time) {
    std::span<const Index> factors(q, max(nq, 0));
    time_algorithms<T>(
        timed, length, factors, is_sound(length, factors), algorithm, time, [](Index, bool) {},
        [](const Recipe&, double) {});
  };
  Fastest fastest = search_plan(n, {Family::complex, 512}, timer);
  return fastest.factors.empty() ? default_recipe<T>(n)
                                 : Recipe{Algorithm(fastest.algorithm), fastest.factors};
}

}  // namespace

template <Scalar T>
void entry::ffttime(Index iverb, Index& flag, Index n, Index nq, const Index* q, Index& ialg, double& time) {
  if (iverb > 0 && opens_search(time)) print_title<T>(iverb, flag, n);
  std::span<const Index> factors(q, max(nq, 0));
  bool check = flag > 0, sound = is_sound(n, factors);
  SequenceTrial<T> trial(sound ? n : 0, true);
  flag = 0;
  auto before = [&](Index number, bool timed) {
    if (iverb > print_attempts) print_row(number, factors, "      Trying             ");
    if (!timed && iverb > print_results) print_row(number, factors, "  Not Timing             ");
  };
  auto after = [&](const Recipe& recipe, double taken) {
    if (!check_and_report(trial, iverb, check, n, recipe, taken)) flag = -1;
  };
  auto timed = [&](const Recipe& recipe, double best) {
    trial.make(0, recipe);
    return time_calls(best, trial.batch(), [&](Index calls) { return trial.run(0, calls); });
  };
  time_algorithms<T>(timed, n, factors, sound && trial, ialg, time, before, after);
}

template <Scalar T>
bool timed_recipe(Index n, const Arrays<T>& calls, Index rank, Index axis, Recipe& recipe) {
  const Axis& along = calls.axes[axis];
  if (calls.size() != n || along.from != 1 || along.to != 1) {
    AxisTrial<T> trial(n, calls, rank, axis);
    if (trial) {
      recipe = fastest_recipe<T>(n, trial);
      return true;
    }
  }
  SequenceTrial<T> trial(n, calls.from == calls.to, 2);
  if (trial) recipe = fastest_recipe<T>(n, trial);
  return bool(trial);
}

VORN_INSTANTIATE_COMPLEX(entry::ffttime);
template bool timed_recipe(Index, const Arrays<Complex32>&, Index, Index, Recipe&);
template bool timed_recipe(Index, const Arrays<Complex64>&, Index, Index, Recipe&);

}  // namespace vorn::fft
