// What each MODE does with COMM.
#include "fft/complex/complex.h"

#include <algorithm>

#include "fft/complex/kept_plan.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

/// The plans of the lengths of one call.
template <Scalar T>
class Plans {
 public:
  using R = RealOf<T>;

  explicit Plans(std::span<const Axis> axes) : rank_(std::ssize(axes)) {
    for (Index i = 0; i < rank_; ++i) {
      Index n = lengths_[i] = plans_[i].length = axes[i].length;
      plans_[i].recipe.algorithm = Algorithm::one_butterfly;
      plans_[i].recipe.factors.push(n);
      plans_[i].table = nullptr;
    }
  }

  std::span<const Plan<T>> all() const { return kept_ ? kept_->plans() : std::span(plans_, rank_); }
  /// The passes that the thread keeps with the plans, if it keeps them.
  KeptPasses<T>* kept_passes() const { return kept_ ? &kept_->passes() : nullptr; }

  /// For the calls of `arrays`. False, with COMM untouched, if there is no memory to time the plans on.
  bool record(Index mode, R* reals, Index capacity, const Arrays<T>& arrays) {
    if (!choose(mode, &arrays)) return false;
    Comm<T> comm(reals, {lengths_, lengths_ + rank_}, capacity);
    for (Index i = 0; i < rank_; ++i) comm.write(i, plans_[i]);
    return true;
  }

  /// False unless COMM holds a plan for these lengths, or for their reverse if that is asked. `keep` lets
  /// the thread keep it, with copies of its tables, for the calls that read it again; such a plan lends no
  /// spare stretch.
  bool recall(R* reals, Index capacity, bool reversed, bool keep) {
    if (keep && take(kept_plan<T>(reals, form(reversed), key_lengths()))) return true;
    Index stored[3];
    auto place = [&](Index i) { return reversed ? rank_ - 1 - i : i; };
    for (Index i = 0; i < rank_; ++i) stored[place(i)] = lengths_[i];
    Comm<T> comm(reals, {stored, stored + rank_}, capacity);
    Proof proof = comm.proof();
    for (Index i = 0; i < rank_; ++i)
      if (!is_short(lengths_[i]) && !comm.read(place(i), plans_[i], proof)) return false;
    // The spare stretch of a plan that its record does not prove may hold the tables of another.
    spare_ = proof == Proof::recorded ? comm.spare() : nullptr;
    return true;
  }

  /// Whether this thread keeps the plans of these lengths from COMM, in this order or in reverse.
  bool kept(R* reals, bool reversed) { return take(plan_kept<T>(reals, form(reversed), key_lengths())); }

  /// Of the COMM that the plans were recalled from.
  T* spare() const { return spare_; }

  /// Default plans, whose tables follow each other from `tables` on. Tables in scratch serve this call alone,
  /// which reads only their twiddles: the other cells are left as they are, not cleared as those of COMM are.
  void make_in(R* tables) {
    choose(plan_by_default);
    for (Plan<T>& plan : std::span(plans_, rank_)) {
      if (!is_short(plan.length)) write_twiddles<T>(plan.length, plan.recipe, tables);
      plan.table = tables;
      tables += table_size<T>(plan.length).value();
    }
  }

  bool make_in_scratch() {
    Size size = 0;
    for (const Plan<T>& plan : all()) size += table_size<T>(plan.length);
    if (scratch_.reserve(size)) make_in(scratch_.data());
    return bool(scratch_);
  }

 private:
  bool choose(Index mode, const Arrays<T>* calls = nullptr) {
    for (Index i = 0; i < rank_; ++i) {
      Index n = lengths_[i];
      if (is_short(n)) continue;
      Recipe& recipe = plans_[i].recipe;
      if (i > 0 && n == lengths_[i - 1]) {
        recipe = plans_[i - 1].recipe;
      } else if (mode != plan_by_timing) {
        recipe = default_recipe<T>(n);
      } else if (!timed_recipe<T>(n, *calls, rank_, i, recipe)) {
        return false;
      }
    }
    return true;
  }

  static Index form(bool reversed) { return reversed ? KeptPlan<T>::reversed : KeptPlan<T>::in_order; }
  /// Element by element, which the copy of a count of them would make a call and a stall.
  std::array<Index, 3> key_lengths() const {
    return {lengths_[0], rank_ > 1 ? lengths_[1] : 0, rank_ > 2 ? lengths_[2] : 0};
  }
  bool take(KeptPlan<T>* kept) {
    kept_ = kept;
    return kept != nullptr;
  }

  Index rank_;
  Index lengths_[3];
  Plan<T> plans_[3];
  T* spare_ = nullptr;
  KeptPlan<T>* kept_ = nullptr;  ///< whose plans these are, if the thread keeps them
  Workspace<R> scratch_;
};

/// Moves the transformed axes of length 1 to the end, and returns how many others there are.
Index drop_unit_axes(std::array<Axis, 3>& axes, Index rank) {
  Index kept = 0;
  for (Index i = 0; i < rank; ++i)
    if (axes[i].length > 1 && kept++ < i) std::swap(axes[kept - 1], axes[i]);
  return kept;
}

}  // namespace

template <Scalar T>
bool serve(Request<T>&& request) {
  Index mode = request.mode;
  Arrays<T>& arrays = request.arrays;
  Index rank = drop_unit_axes(arrays.axes, request.rank);
  if (rank == 0) {
    const Axis& sequences = arrays.axes[1];
    for (Index i = 0; i < sequences.length && !only_plans(mode); ++i)
      arrays.to[i * sequences.to] = request.scale * arrays.from[i * sequences.from];
    return true;
  }

  bool reads = reads_plan(mode) && !request.plans_anew;
  // The plans that lend their spare stretch, and those whose lists lie where the capacity of COMM puts them,
  // are read at each call.
  bool keep = reads && request.capacity == Comm<T>::unbounded &&
              !(rank == 3 && arrays.reversed && arrays.from == arrays.to);
  // Where the lengths may lie in reverse, a plan kept in order is looked for first, which reads nothing.
  bool either = reads && arrays.reversed && mode == 1;
  Index scaled = request.scale_first ? 0 : rank - 1;
  // The repeated call, with the plans that the thread keeps, goes to its passes at once.
  if (keep && !either) {
    std::array<Index, 3> lengths{arrays.axes[0].length, rank > 1 ? arrays.axes[1].length : 0,
                                 rank > 2 ? arrays.axes[2].length : 0};
    if (KeptPlan<T>* kept = kept_plan<T>(request.comm, KeptPlan<T>::in_order, lengths))
      return transform_axes(kept->plans(), direction_of(mode), request.scale, scaled, arrays,
                            &kept->passes());
    keep = false;  // asked, and COMM held none that it keeps
  }

  Plans<T> plans(std::span(arrays.axes).first(rank));
  if (request.plans_anew) {
    // A call that plans at each call leaves COMM alone, as every call of mode ±1 does, so that threads may
    // share it.
    if (!plans.make_in_scratch()) return false;
  } else if (reads) {
    auto recall = [&](bool reversed) { return plans.recall(request.comm, request.capacity, reversed, keep); };
    bool found =
        (either && keep && plans.kept(request.comm, false)) || (either && recall(true)) || recall(false);
    if (!found && !plans.make_in_scratch()) return false;
    arrays.spare = plans.spare();
  } else if (!plans.record(mode, request.comm, request.capacity, arrays)) {
    return false;
  }
  if (only_plans(mode)) return true;
  return transform_axes(plans.all(), direction_of(mode), request.scale, scaled, arrays, plans.kept_passes());
}

VORN_INSTANTIATE_COMPLEX(serve);

}  // namespace vorn::fft
