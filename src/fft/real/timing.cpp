// Planning by timing: trial transforms of one list of factors.
#include "fft/plan_search.h"
#include "fft/real/checks.h"
#include "fft/real/entries.h"
#include "fft/real/kept_plan.h"
#include "fft/report.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

using namespace real;
using real::Plan;

/// The largest power of two into which the search by timing merges a run of twos. Double stops at 16, as its
/// search always has, which fixes the lists that it can give: it never tries the factors 64 and 512 that
/// double's default lists take, and a search of a long power of two has fewer lists to time.
template <Real T>
constexpr Index largest_merged_power = is_single<T> ? 512 : 16;

/// A multiple of 4 above this length is timed only with lists that start with 4.
constexpr Index longest_free_order = 1024;
constexpr double refused_for_order = 2 * refused;

/// The largest change that a plan, followed by the default plan of the other direction, makes to a known
/// sequence. It overwrites COMM.
template <Real T, Direction D>
T round_trip_error(const Plan<T, D>& plan, Index n, T* x, T* comm) {
  constexpr Direction other = D == Direction::forward ? Direction::backward : Direction::forward;
  auto conjugate = [&] { std::transform(x + n / 2 + 1, x + n, x + n / 2 + 1, std::negate()); };
  for (Index i = 0; i < n; ++i) x[i] = 1 - 1 / T(i + 1);
  plan.run(x);
  if (D == Direction::forward) conjugate();
  Plan<T, other>(n, default_factors<T, other>(n), comm).run(x);
  if (D == Direction::backward) conjugate();

  T error = 0;
  for (Index i = 0; i < n; ++i) error = std::max(error, std::abs(x[i] - 1 + 1 / T(i + 1)));
  return error;
}

template <Real T, Direction D>
void print_title(Index verbosity, bool check, Index n) {
  print_line(is_single<T> ? " " : "");
  print_timing_title(family_name<T, D>, n);
  if (verbosity > print_results)
    print_line(check ? "\n    Time       Error              NQ     Q" : "\n     Time     NQ     Q");
}

template <Real T>
void print_result(Index n, std::span<const Index> factors, double time, bool check, T error) {
  T tolerance = T(is_single<T> ? 1.6e-6 : 3.2e-14) * T(n);
  if (error > tolerance) print_tolerance_warning(tolerance);
  print_fields(" ", FixedField{time, 12, 7});
  if (check) print_fields(" ", FixedField{error, 12, 9}, is_single<T> ? " " : "");
  print_line(IntegerField{std::ssize(factors), 8}, FactorFields{factors});
}

/// A sequence and room for the COMM of one or two plans, on which they are tried as MODE 1 runs them. Each
/// COMM starts half a page after the sequence modulo pages.
template <Real T, Direction D>
class Trial {
 public:
  Trial(Index n, Index places) : n_(n) {
    Layout<T> layout;
    x_ = layout.add(n, 0);
    for (Index place = 0; place < places; ++place) comm_[place] = layout.add(Size(3) * n + 100, 4);
    if (memory_.reserve(layout.block_size())) std::fill_n(x(), n, 1);
  }

  explicit operator bool() const { return bool(memory_); }
  /// In place, a forward transform may shrink the sequence by up to √2 a call and a backward one grow it as
  /// much, so each run starts from the same sequence and makes too few calls to reach subnormal numbers.
  Index batch() const { return std::min<Index>(calls_a_run(n_), 64); }

  bool make(Index place, const Factors& factors) {
    plans_[place].emplace(n_, n_ == 1 ? Factors() : factors, comm(place));
    return true;
  }

  bool run(Index place, Index calls) const {
    if (calls > 1) std::fill_n(x(), n_, 1);
    for (Index i = 0; i < calls; ++i) transform(place);
    return true;
  }

  /// Of the plan in place 0. It overwrites that COMM.
  T round_trip_error() const {
    const std::optional<Plan<T, D>>& plan = plans_[0];
    return plan ? fft::round_trip_error(*plan, n_, x(), comm(0)) : std::numeric_limits<T>::infinity();
  }

 private:
  T* x() const { return Layout<T>::first_page(memory_.data()) + x_; }
  T* comm(Index place) const { return Layout<T>::first_page(memory_.data()) + comm_[place]; }

  /// As the caller's MODE 1 runs, which keeps on its thread the plan that it read from COMM, with a copy of
  /// its tables.
  void transform(Index place) const {
    if (const KeptPlan<T, D>* kept = kept_plan<T, D>(n_, comm(place))) return kept->run(x());
    if (const std::optional<Plan<T, D>>& plan = plans_[place]) plan->run(x());
  }

  Index n_;
  Index x_ = 0, comm_[2] = {};  ///< where the arrays start in the block
  Workspace<T> memory_;
  std::optional<Plan<T, D>> plans_[2];
};

/// The time of a list by `timed(factors)`, unless the list is refused, with the line that the verbosity asks
/// for; `error()` is the round trip of the plan that it timed.
template <Real T, Direction D>
double time_factors(Index verbosity, bool check, Index n, std::span<const Index> factors, const auto& timed,
                    const auto& error) {
  if (n != 1 && !can_run<D>(factors, n)) return refused;
  if (n > longest_free_order && n % 4 == 0 && factors.front() != 4) return refused_for_order;
  double time = timed(Factors(factors));
  // The error never counts against a plan, so it is formed only to be printed.
  if (verbosity > print_results) print_result(n, factors, time, check, check ? error() : T(0));
  return time;
}

}  // namespace

template <Real T, Direction D>
void entry::rffttime(Index iverb, Index flag, Index n, Index nq, const Index* q, Index /*ialg*/,
                     double& time) {
  if (iverb > 0 && opens_search(time)) print_title<T, D>(iverb, flag > 0, n);
  Trial<T, D> trial(n, 1);
  double best = time;
  auto timed = [&](const Factors& factors) {
    if (!trial || !trial.make(0, factors)) return refused;
    return time_calls(best, trial.batch(), [&](Index calls) { return trial.run(0, calls); });
  };
  time = time_factors<T, D>(iverb, flag > 0, n, {q, q + max(nq, 0)}, timed,
                            [&] { return trial.round_trip_error(); });
}

template <Real T, Direction D>
Factors real::timed_factors(Index n) {
  constexpr bool prints_report = !is_single<T> && D == Direction::backward;
  Search search{.family = Family::real,
                .largest_power_of_two = largest_merged_power<T>,
                .verbosity = prints_report ? 1 : 0};
  // As the exported timing routine, but on one trial for the whole search, where each list is timed against
  // the best. Without memory for it the plan is the default one, as when every list is refused.
  Trial<T, D> trial(n, 2);
  if (!trial) return default_factors<T, D>(n);
  TurnAbout<Trial<T, D>, Factors> turns(trial);
  auto timed = [&](const Factors& factors) { return turns.time(factors); };
  auto timer = [&](Index verbosity, Index& flag, Index length, Index nq, const Index* q, Index&,
                   double& time) {
    if (verbosity > 0 && opens_search(time)) print_title<T, D>(verbosity, flag > 0, length);
    time = time_factors<T, D>(verbosity, flag > 0, length, {q, q + max(nq, 0)}, timed, [] { return T(0); });
  };
  Factors fastest = search_plan(n, search, timer).factors;
  return fastest.empty() ? default_factors<T, D>(n) : fastest;
}

VORN_INSTANTIATE_FAMILIES(entry::rffttime);
VORN_INSTANTIATE_FAMILIES(real::timed_factors);

}  // namespace vorn::fft
