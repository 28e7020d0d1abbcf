#include "fft/real/plan.h"

#include "fft/real/entries.h"
#include "frame/isa.h"
#include "frame/workspace.h"

namespace vorn::fft::hermitian {
namespace {

/// The reals between the tables and the work area: the number of factors, and the factors.
constexpr Index list_room = 66;

template <Real T>
Index nearest_integer(T stored) {
  return stored_integer(double(stored) + 0.5);
}

template <Real T, Direction D>
void push_stages(Factors& list, Index factor) {
  Index radix = stage_radix<T, D>(factor);
  list.push(radix, divide_out(factor, radix));
}

/// The radix of each pass. With less than a cache line of columns, the stages of a composite factor are
/// faster as passes, and give the same bits; but for the last factor they would move the scale.
template <Real T, Direction D>
Factors list_passes(const Factors& factors, Index n) {
  Factors passes;
  for (Index columns = 1; Index factor : factors) {
    bool is_narrow = columns < cache_line<T> && columns * factor < n;
    if (is_narrow && is_composite(factor)) {
      push_stages<T, D>(passes, factor);
    } else {
      passes.push(factor);
    }
    columns *= factor;
  }
  return passes;
}

/// 1/√n; twice that backward, where the passes count each harmonic once. The passes made of radix 2 or 4, and
/// that of 512, form it in double precision.
template <Real T, Direction D>
T scale_of(Index n, Index radix) {
  constexpr T weight = D == Direction::forward ? 1 : 2;
  if (radix == 2 || radix == 4 || is_composite(radix)) return T(weight / std::sqrt(double(n)));
  return weight / std::sqrt(T(n));
}

/// Whether the table of a factor 64 is laid out for the stages of this direction. Cell 8·M opens the second
/// row of a stage of radix 8, with no sine; it is halfway along the first row of a stage of radix 4.
template <Real T, Direction D>
bool splits_64_alike(Tables<T> tables, Index length) {
  bool by_eight = tables.of_stage(64, length).sines[8 * length] == 0;
  return by_eight == (stage_radix<T, D>(64) == 8);
}

}  // namespace

template <Real T, Direction D>
Plan<T, D>::Plan(Index n, const Factors& factors, T* comm) : Plan(n, comm, Unread{}) {
  if (n > 1) {
    Factors stages;
    for (Index factor : factors) push_stages<T, D>(stages, factor);
    list()[0] = T(factors.size());
    std::ranges::copy(factors, list() + 1);
    write_tables(n, stages, comm, comm + n);
    prepare(factors);
  }
  comm[n - 1] = comm[2 * n - 1] = T(n);
}

template <Real T, Direction D>
void Plan<T, D>::prepare(const Factors& factors) {
  factor_count_ = factors.size();
  scale_ = scale_of<T, D>(n_, factors.back());  // whose pass is never split into stages
}

template <Real T, Direction D>
Factors Plan<T, D>::listed() const {
  Factors factors;
  for (Index i = 1; i <= factor_count_; ++i) factors.push(nearest_integer(list()[i]));
  return factors;
}

/// The words that end the tables must hold n itself, also where the precision cannot; then no plan passes.
/// For n = 1 they are the first two reals, and the whole plan.
template <Real T, Direction D>
bool Plan<T, D>::read() {
  if (nearest_integer(comm_[n_ - 1]) != n_ || nearest_integer(comm_[2 * n_ - 1]) != n_) return false;
  if (n_ == 1) return true;
  Index count = nearest_integer(list()[0]);
  if (count >= list_room) return false;
  factor_count_ = max(count, 0);
  Factors factors = listed();
  if (!can_run<D>(factors, n_)) return false;

  for (Index i = count - 1, length = 1; i >= 0; length *= factors[i--])
    if (factors[i] == 64 && !splits_64_alike<T, D>(tables(), length)) return false;
  prepare(factors);
  return true;
}

// One optional, built where it is returned: a copy of a plan just written would wait for its stores.
template <Real T, Direction D>
std::optional<Plan<T, D>> Plan<T, D>::for_mode(Index mode, Index n, T* comm) {
  std::optional<Plan> plan;
  if (!reads_plan(mode)) {
    plan.emplace(n, mode == plan_by_timing && n > 1 ? timed_factors<T, D>(n) : default_factors<T, D>(n),
                 comm);
  } else if (plan.emplace(n, comm, Unread{}); reads_plan(mode) && !plan->read()) {
    plan.reset();
  }
  return plan;
}

/// After the room of the list; in single precision two reals further for one sequence than for several.
template <Real T, Direction D>
T* Plan<T, D>::work_area(bool several) const {
  return list() + list_room + (is_single<T> && !several ? 2 : 0);
}

template <Real T, Direction D>
void Plan<T, D>::run(T* x, T* work) const {
  if (n_ == 1) return;
  Factors passes = list_passes<T, D>(listed(), n_);
  with_unfused_isa([&]<class Isa>(Isa) { run_passes<T, D, Isa>(passes, n_, tables(), scale_, x, work); });
}

template <Real T, Direction D>
void Plan<T, D>::run_each(T* x, Index count) const {
  if (n_ == 1) return;
  Factors passes = list_passes<T, D>(listed(), n_);
  T* work = work_area(true);
  with_unfused_isa([&]<class Isa>(Isa) {
    for (Index i = 0; i < count; ++i) run_passes<T, D, Isa>(passes, n_, tables(), scale_, x + i * n_, work);
  });
}

template class Plan<float, Direction::forward>;
template class Plan<float, Direction::backward>;
template class Plan<double, Direction::forward>;
template class Plan<double, Direction::backward>;

}  // namespace vorn::fft::hermitian
