// Planning by timing: trial transforms of one list of factors.
#include "fft/plan_search.h"
#include "fft/real/checks.h"
#include "fft/real/entries.h"
#include "fft/real/last_plan.h"
#include "fft/report.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

using namespace hermitian;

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

/// One block for the sequence and COMM of a trial, in which COMM starts half a page further than the
/// sequence modulo pages, wherever the block lies: with two blocks, the place of one against the other made a
/// list look faster in one search and slower in the next.
template <Real T>
class Block {
 public:
  explicit Block(Index n) : comm_start_(round_up(n, page) + page / 2), memory_(comm_start_ + 3 * n + 100) {}

  explicit operator bool() const { return bool(memory_); }
  T* x() const { return memory_.data(); }
  T* comm() const { return memory_.data() + comm_start_; }

 private:
  static constexpr Index page = 4096 / sizeof(T);
  Index comm_start_;
  Workspace<T> memory_;
};

template <Real T, Direction D>
double time_factors(const Block<T>& block, Index verbosity, bool check, Index n,
                    std::span<const Index> factors, double best) {
  if (n != 1 && !can_run<D>(factors, n)) return refused;
  if (n > longest_free_order && n % 4 == 0 && factors.front() != 4) return refused_for_order;
  if (!block) return refused;

  T *x = block.x(), *comm = block.comm();
  Plan<T, D> plan(n, n == 1 ? Factors() : Factors(factors), comm);
  // As the caller's MODE 1 runs, which keeps on its thread the passes that it made from COMM. In place, a
  // forward transform may shrink the sequence by up to √2 a call and a backward one grow it as much, so each
  // run starts from the same sequence and makes too few calls to reach subnormal numbers.
  auto transform = [&] {
    if (const LastPlan<T, D>* last = last_plan<T, D>().find(n, comm)) return last->run(x);
    plan.run(x);
  };
  std::fill_n(x, n, 1);
  double time = time_calls(best, std::min<Index>(calls_a_run(n), 64), [&](Index calls) {
    if (calls > 1) std::fill_n(x, n, 1);
    for (Index i = 0; i < calls; ++i) transform();
    return true;
  });
  // The error never counts against a plan, so it is formed only to be printed.
  if (verbosity > print_results)
    print_result(n, factors, time, check, check ? round_trip_error(plan, n, x, comm) : 0);
  return time;
}

}  // namespace

template <Real T, Direction D>
void entry::rffttime(Index iverb, Index flag, Index n, Index nq, const Index* q, Index /*ialg*/,
                     double& time) {
  if (iverb > 0 && opens_search(time)) print_title<T, D>(iverb, flag > 0, n);
  Block<T> block(n);
  time = time_factors<T, D>(block, iverb, flag > 0, n, {q, q + max(nq, 0)}, time);
}

template <Real T, Direction D>
Factors hermitian::timed_factors(Index n) {
  constexpr bool prints_report = !is_single<T> && D == Direction::backward;
  Search search{.family = Family::real,
                .largest_power_of_two = is_single<T> ? 512 : 16,
                .verbosity = prints_report ? 1 : 0};
  // The exported timing routine, on one block for the whole search.
  Block<T> block(n);
  auto timer = [&](Index verbosity, Index& flag, Index length, Index nq, const Index* q, Index&,
                   double& time) {
    if (verbosity > 0 && opens_search(time)) print_title<T, D>(verbosity, flag > 0, length);
    time = time_factors<T, D>(block, verbosity, flag > 0, length, {q, q + max(nq, 0)}, time);
  };
  Factors fastest = search_plan(n, search, timer).factors;
  return fastest.empty() ? default_factors<T, D>(n) : fastest;
}

VORN_INSTANTIATE_FAMILIES(entry::rffttime);
VORN_INSTANTIATE_FAMILIES(hermitian::timed_factors);

}  // namespace vorn::fft
