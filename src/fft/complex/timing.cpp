// Planning by timing: trial transforms of one list of factors under each algorithm that admits it.
#include "fft/complex/admission.h"
#include "fft/complex/complex.h"
#include "fft/complex/entries.h"
#include "fft/complex/last_sequence.h"
#include "fft/plan_search.h"
#include "fft/report.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

/// The level of IVERB above which each attempt is printed.
constexpr Index print_attempts = 10;

/// A sequence and a COMM on which plans are tried.
template <Scalar T>
class Trial {
 public:
  using R = RealOf<T>;

  explicit Trial(Index n) : n_(n), memory_(2 * n + (is_single<T> ? 10 : 6) * n + 100) {
    if (memory_) std::fill_n(memory_.data(), 2 * n, R(1));
  }

  explicit operator bool() const { return bool(memory_); }

  /// The time of a forward transform with the recipe, as the calls that repeat it take: a call that is not
  /// timed prepares what they keep, and each run is a batch of them.
  double time(const Recipe& recipe, double reference) {
    Plan<T> plan{n_, recipe, nullptr};
    Comm<T>(comm(), {&n_, 1}).write(0, plan);
    if (!transform(-1)) return refused;
    bool ran = true;
    double shortest = shortest_call_time(reference, calls_a_run(n_), [&] { ran &= transform(-1); });
    return ran ? shortest : refused;
  }

  /// The largest change that the plan last timed makes to a known sequence, forward and back; NaN if any is.
  R round_trip_error() {
    for (Index i = 0; i < 2 * n_; ++i) memory_[i] = 1 - 1 / R(i + 1);
    if (!transform(-1) || !transform(1)) return std::numeric_limits<R>::infinity();
    R error = 0;
    for (Index i = 0; i < 2 * n_ && !is_nan(error); ++i)
      error = std::max(std::abs(memory_[i] - 1 + 1 / R(i + 1)), error);
    return error;
  }

 private:
  R* comm() const { return memory_.data() + 2 * n_; }

  /// As the caller's xFFT1D runs, which keeps on its thread what it prepared from COMM for the next call.
  bool transform(Index mode) const {
    T* x = reinterpret_cast<T*>(memory_.data());
    R scale = 1 / std::sqrt(R(n_));
    if (!is_short(n_))
      if (const auto* last = last_sequence<T>().find(comm(), n_, direction_of(mode), scale))
        return last->run(x, x);
    return serve<T>({mode, scale, 1, {x, x, {{{n_, 1, 1}}}}, comm()});
  }

  Index n_;
  Workspace<R> memory_;
};

template <Scalar T>
void print_title(Index verbosity, Index flag, Index n) {
  print_line(" ");
  print_timing_title(is_single<T> ? "CFFT1D" : "ZFFT1D", n);
  if (verbosity <= print_results) return;
  print_line(flag > (is_single<T> ? 0 : 1) ? "\n     Time       Error     IALG         NQ            Q"
                                           : "\n     Time     IALG        NQ        Q                 ");
}

/// A line that ends with a recipe.
void print_row(Index algorithm, std::span<const Index> factors, const auto&... fields) {
  print_line(" ", fields..., IntegerField{algorithm, 3}, " ", IntegerField{std::ssize(factors), 8},
             FactorFields{factors});
}

/// Checks the plan last timed and prints what the verbosity asks for. False if it is inaccurate.
template <Scalar T>
bool check_and_report(Trial<T>& trial, Index verbosity, bool check, Index n, const Recipe& recipe,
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

}  // namespace

template <Scalar T>
void entry::ffttime(Index iverb, Index& flag, Index n, Index nq, const Index* q, Index& ialg, double& time) {
  if (iverb > 0 && opens_search(time)) print_title<T>(iverb, flag, n);
  std::span<const Index> factors(q, max(nq, 0));
  bool check = flag > 0, sound = n >= 1 && nq < most_factors && (is_short(n) || multiply_to(factors, n));
  Trial<T> trial(sound ? n : 0);
  double reference = time;
  time = refused;
  ialg = Index(Algorithm::general);
  flag = 0;
  for (Index number = 0; number <= Index(Algorithm::mixed_radix); ++number) {
    if (is_single<T> && (number == 1 || number == 3)) continue;
    if (iverb > print_attempts) print_row(number, factors, "      Trying             ");
    if (!sound || !trial || !admits<T>(Algorithm(number), n, Factors(factors))) {
      if (iverb > print_results) print_row(number, factors, "  Not Timing             ");
      continue;
    }
    Recipe recipe{Algorithm(number), Factors(factors)};
    reference = trial.time(recipe, reference);
    if (!check_and_report(trial, iverb, check, n, recipe, reference)) flag = -1;
    if (reference < time) std::tie(time, ialg) = std::pair(reference, number);
  }
}

template <Scalar T>
Recipe timed_recipe(Index n) {
  Fastest fastest = search_plan(n, {Family::complex, 512}, entry::ffttime<T>);
  return fastest.factors.empty() ? default_recipe<T>(n)
                                 : Recipe{Algorithm(fastest.algorithm), fastest.factors};
}

VORN_INSTANTIATE_COMPLEX(entry::ffttime);
VORN_INSTANTIATE_COMPLEX(timed_recipe);

}  // namespace vorn::fft
