#include "fft/real/plan.h"

#include <cstring>

#include "fft/real/entries.h"
#include "fft/record.h"
#include "frame/isa.h"
#include "frame/simd.h"
#include "frame/workspace.h"

namespace vorn::fft::real {
namespace {

/// The reals between the tables and the work area: the number of factors, the factors, and in its last
/// words, which no list reaches, the record of the plan.
constexpr Index list_room = 66;
constexpr Index record_room = 3;
static_assert(list_room - record_room >= 1 + 62, "room for the list of any length below 2^63");

/// The digest of a real plan starts from its kind, so that no other kind of plan with the same words passes.
constexpr std::uint64_t real_plan_seed = 0x7265616c;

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

/// Whether the table of a factor 64 is laid out for the stages of this direction, from the sine in cell 8·M.
/// That cell opens the second row of a stage of radix 8, with no sine; it is halfway along the first row of a
/// stage of radix 4.
template <Real T, Direction D>
bool splits_64_alike(T sine) {
  return (sine == 0) == (stage_radix<T, D>(64) == 8);
}

/// Notes the cells of the cosines that any plan of another length below n/2 writes with other bits, so that
/// a kept plan is dropped where a plan read anew would be refused: such a plan leaves the markers, list and
/// record of n as they were. Up to 8,192 the second and third tell, since cos(2π/m) differs from cos(2π/n)
/// for every such m; beyond, where they may round alike, so do the cells at the powers of two from 32 on, one
/// of which lies in the first row of each such m, at an angle at least twice as wide as n's.
template <Real T>
void note_first_cells(Index n, const T* comm, PlanWords<T>& seen) {
  for (Index cell = 1; cell < n - 1; cell = cell < 2 ? 2 : cell < 32 ? (n > 8192 ? 32 : n) : 2 * cell)
    seen.note(comm, cell);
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
  if (n > 1) record_words(digest(), record_room, record());
}

template <Real T, Direction D>
T* Plan<T, D>::record() const {
  return list() + list_room - record_room;
}

/// Of n, the tables, the words that end them, and the list.
template <Real T, Direction D>
std::uint64_t Plan<T, D>::digest() const {
  // The words of integers as they are read, rounded.
  Digest digest(real_plan_seed);
  digest.add(std::uint64_t(n_));
  digest.add(comm_, n_ - 1);
  digest.add(comm_ + n_, n_ - 1);
  Index count = std::clamp<Index>(nearest_integer(list()[0]), 0, list_room - record_room - 1);
  for (Index i = 0; i <= count; ++i) digest.add(std::uint64_t(nearest_integer(list()[i])));
  for (Index marker : {n_ - 1, 2 * n_ - 1}) digest.add(std::uint64_t(nearest_integer(comm_[marker])));
  return digest.value();
}

/// For a plan without a record: whether its tables hold what its factors give there, made again from the
/// heap. False if they cannot be made.
template <Real T, Direction D>
bool Plan<T, D>::holds_own_tables(const Factors& factors) const {
  Factors stages;
  for (Index factor : factors) push_stages<T, D>(stages, factor);
  Workspace<T> made(Size(2) * n_);
  if (!made) return false;
  std::copy_n(comm_, 2 * n_, made.data());  // so that the cells it leaves keep their bits
  write_tables(n_, stages, made.data(), made.data() + n_);
  return std::memcmp(made.data(), comm_, std::size_t(2 * n_) * sizeof(T)) == 0;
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
bool Plan<T, D>::read(PlanWords<T>* seen) {
  auto word = [&](Index cell) {
    if (seen) seen->note(comm_, cell);
    return nearest_integer(comm_[cell]);
  };
  if (word(n_ - 1) != n_ || word(2 * n_ - 1) != n_) return false;
  if (n_ == 1) return true;
  Index start = list() - comm_, count = word(start);
  if (count >= list_room) return false;
  factor_count_ = max(count, 0);
  Factors factors;
  for (Index i = 1; i <= factor_count_; ++i) factors.push(word(start + i));
  if (!can_run<D>(factors, n_)) return false;

  for (Index i = count - 1, length = 1; i >= 0; length *= factors[i--]) {
    if (factors[i] != 64) continue;
    const T* sine = tables().of_stage(64, length).sines + 8 * length;
    if (seen) seen->note(comm_, sine - comm_);
    if (!splits_64_alike<T, D>(*sine)) return false;
  }
  // Any plan written over this one, but one of n that gives the same words, leaves words of another digest;
  // a plan of an earlier build has none.
  bool recorded = proof_of(digest(), comm_, record() - comm_, record_room, seen) == Proof::recorded;
  if (!recorded && !holds_own_tables(factors)) return false;
  if (seen) note_first_cells(n_, comm_, *seen);
  prepare(factors);
  return true;
}

template <Real T, Direction D>
std::optional<Plan<T, D>> Plan<T, D>::read_from(Index n, T* comm, PlanWords<T>* seen) {
  std::optional<Plan> plan(std::in_place, n, comm, Unread{});
  if (!plan->read(seen)) plan.reset();
  return plan;
}

// One optional, built where it is returned: a copy of a plan just written would wait for its stores.
template <Real T, Direction D>
std::optional<Plan<T, D>> Plan<T, D>::for_mode(Index mode, Index n, T* comm) {
  if (reads_plan(mode)) return read_from(n, comm);
  std::optional<Plan> plan;
  plan.emplace(n, mode == plan_by_timing && n > 1 ? timed_factors<T, D>(n) : default_factors<T, D>(n), comm);
  return plan;
}

/// After the room of the list; in single precision two reals further for one sequence than for several.
template <Real T, Direction D>
T* Plan<T, D>::work_area(bool several) const {
  return list() + list_room + (is_single<T> && !several ? 2 : 0);
}

template <Real T, Direction D>
Index Plan<T, D>::pass_count(Index n, const Factors& factors) {
  return list_passes<T, D>(factors, n).size();
}

template <Real T, Direction D>
template <Index Room>
bool Plan<T, D>::make_passes(Passes<T, D, Room>& passes, Tables<T> tables, bool side_by_side) const {
  Factors radices = list_passes<T, D>(listed(), n_);
  return with_unfused_isa([&]<class Isa>(Isa) {
    Index lanes = side_by_side ? Vec<T, Isa>::lanes : 1;
    return passes.template make<Isa>(radices, n_, tables, scale_, lanes);
  });
}

/// Room for the passes of any plan.
template <Real T, Direction D>
using AnyPasses = Passes<T, D, most_factors>;

template <Real T, Direction D>
void Plan<T, D>::run(const T* in, T* x, T* work) const {
  if (n_ == 1) {
    x[0] = in[0];
    return;
  }
  AnyPasses<T, D> passes;
  make_passes(passes);
  passes.run(in, x, work);
}

template <Real T, Direction D>
void Plan<T, D>::run_each(T* x, Index count) const {
  if (n_ == 1) return;
  AnyPasses<T, D> passes;
  make_passes(passes);
  T* work = work_area(true);
  for (Index i = 0; i < count; ++i) passes.run(x + i * n_, work);
}

template class Plan<float, Direction::forward>;
template class Plan<float, Direction::backward>;
template class Plan<double, Direction::forward>;
template class Plan<double, Direction::backward>;

#define VORN_INSTANTIATE_KEPT(T, D)                                                                        \
  template bool Plan<T, Direction::D>::make_passes(Passes<T, Direction::D, kept_passes>&, Tables<T>, bool) \
      const
VORN_INSTANTIATE_KEPT(float, forward);
VORN_INSTANTIATE_KEPT(float, backward);
VORN_INSTANTIATE_KEPT(double, forward);
VORN_INSTANTIATE_KEPT(double, backward);
#undef VORN_INSTANTIATE_KEPT

}  // namespace vorn::fft::real
