// What each MODE does with COMM.
#include "fft/complex/complex.h"

#include <bit>
#include <optional>
#include <variant>

#include "fft/complex/codelets.h"
#include "frame/isa.h"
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
      plans_[i].recipe.algorithm = Algorithm::codelet;
      plans_[i].recipe.factors.push(n);
      plans_[i].table = nullptr;
    }
  }

  std::span<const Plan<T>> all() const { return {plans_, plans_ + rank_}; }

  void record(Index mode, R* reals, Index capacity) {
    choose(mode);
    Comm<T> comm(reals, {lengths_, lengths_ + rank_}, capacity);
    for (Index i = 0; i < rank_; ++i) comm.write(i, plans_[i]);
  }

  /// False unless COMM holds a plan for these lengths, or for their reverse if that is asked.
  bool recall(R* reals, Index capacity, bool reversed) {
    Index stored[3];
    auto place = [&](Index i) { return reversed ? rank_ - 1 - i : i; };
    for (Index i = 0; i < rank_; ++i) stored[place(i)] = lengths_[i];
    Comm<T> comm(reals, {stored, stored + rank_}, capacity);
    for (Index i = 0; i < rank_; ++i)
      if (!is_short(lengths_[i]) && !comm.read(place(i), plans_[i])) return false;
    spare_ = comm.spare();
    return true;
  }

  /// Of the COMM that the plans were recalled from.
  T* spare() const { return spare_; }

  /// Default plans, whose tables follow each other from `tables` on.
  void make_in(R* tables) {
    choose(plan_by_default);
    for (Plan<T>& plan : std::span(plans_, rank_)) {
      if (!is_short(plan.length)) write_twiddles<T>(plan.length, plan.recipe, tables);
      plan.table = tables;
      tables += table_size<T>(plan.length);
    }
  }

  bool make_in_scratch() {
    Index size = 0;
    for (const Plan<T>& plan : all()) size += table_size<T>(plan.length);
    if (scratch_.reserve(size)) make_in(scratch_.data());
    return bool(scratch_);
  }

 private:
  void choose(Index mode) {
    for (Index i = 0; i < rank_; ++i) {
      Index n = lengths_[i];
      if (is_short(n)) continue;
      plans_[i].recipe = i > 0 && n == lengths_[i - 1] ? plans_[i - 1].recipe
                         : mode == plan_by_timing      ? timed_recipe<T>(n)
                                                       : default_recipe<T>(n);
    }
  }

  Index rank_;
  Index lengths_[3];
  Plan<T> plans_[3];
  T* spare_ = nullptr;
  Workspace<R> scratch_;
};

/// Moves the transformed axes of length 1 to the end, and returns how many others there are.
Index drop_unit_axes(std::array<Axis, 3>& axes, Index rank) {
  Index kept = 0;
  for (Index i = 0; i < rank; ++i)
    if (axes[i].length > 1 && kept++ < i) std::swap(axes[kept - 1], axes[i]);
  return kept;
}

/// The transform of one sequence that a thread made last, which serves the calls that repeat it with the same
/// plan, at the same place, in the same direction and with the same scale. The plan counts as the same while
/// the words of COMM that it is read from are.
template <Scalar T>
class LastSequence {
 public:
  using R = RealOf<T>;

  /// Null if COMM holds no plan of n, or one with too many stages to be kept.
  const Transform<T, few_stages>* transform(R* comm, Index n, Direction direction, R scale) {
    auto [list, table] = Comm<T>::sequence_places(comm, n);
    Key key{n, table, direction, bits(scale), bits(comm[0]), bits(list[0]), wide_vectors()};
    if (transform_ && key == key_ && same_factors(list)) return &*transform_;
    return remake(comm, key, list);
  }

 private:
  struct Key;

  [[gnu::noinline]] const Transform<T, few_stages>* remake(R* comm, const Key& key, const R* list) {
    transform_.reset();
    Plan<T> plan;
    plan.length = key.length;
    if (!Comm<T>::read_sequence(comm, plan)) return nullptr;
    count_ = plan.recipe.factors.size();
    if (count_ > few_stages || Transform<T, few_stages>::stages(plan) > few_stages) return nullptr;
    transform_.emplace(plan, key.direction, std::bit_cast<R>(key.scale));
    key_ = key;
    for (Index i = 0; i < count_; ++i) factors_[i] = bits(list[i + 1]);
    return &*transform_;
  }

  using Bits = std::conditional_t<is_single<T>, std::uint32_t, std::uint64_t>;
  static Bits bits(R x) { return std::bit_cast<Bits>(x); }

  struct Key {
    Index length;
    const R* table;
    Direction direction;
    Bits scale, algorithm, count;  ///< as COMM holds the last two
    bool wide;                     ///< vectors, which choose the kernels

    bool operator==(const Key& other) const {
      return (length == other.length) & (table == other.table) & (direction == other.direction) &
             (scale == other.scale) & (algorithm == other.algorithm) & (count == other.count) &
             (wide == other.wide);
    }
  };

  /// Without an early exit, which would make it a call of memcmp.
  bool same_factors(const R* list) const {
    Bits differences = 0;
    for (Index i = 0; i < count_; ++i) differences |= bits(list[i + 1]) ^ factors_[i];
    return differences == 0;
  }

  Key key_{};
  Index count_ = 0;
  Bits factors_[few_stages] = {};
  std::optional<Transform<T, few_stages>> transform_;
};

/// A thread keeps the last sequence of one precision only, since the space it takes comes out of the stack of
/// every thread of the program; a call in the other precision starts afresh.
constinit thread_local std::variant<LastSequence<Complex32>, LastSequence<Complex64>> last_sequence;

template <Scalar T>
LastSequence<T>* last_sequence_of() {
  auto* last = &last_sequence;
  if (!std::holds_alternative<LastSequence<T>>(*last)) last->template emplace<LastSequence<T>>();
  return &std::get<LastSequence<T>>(*last);
}

/// Apart, so that a short transform need not set up what the planned one needs.
template <Scalar T>
[[gnu::noinline]] bool serve_planned(RealOf<T> scale, Direction direction, Index n, const T* from, T* to,
                                     RealOf<T>* comm) {
  LastSequence<T>* last = last_sequence_of<T>();
  asm("" : "+r"(last));  // else the compiler finds the thread's copy again at each use
  const Transform<T, few_stages>* transform = last->transform(comm, n, direction, scale);
  return transform && run_sequence(*transform, from, to);
}

}  // namespace

template <Scalar T>
bool serve_sequence(Index mode, RealOf<T> scale, Index n, const T* from, T* to, RealOf<T>* comm) {
  if (std::abs(mode) != 1 && std::abs(mode) != 2) return false;
  Direction direction = mode < 0 ? Direction::forward : Direction::backward;
  if (n == 1) {
    *to = scale * *from;
    return true;
  }
  if (is_short(n)) {
    with_unfused_isa([&]<class Isa>(Isa) { run_codelet<T, Isa>(n, direction, scale, from, to); });
    return true;
  }
  return reads_plan(mode) && serve_planned(scale, direction, n, from, to, comm);
}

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

  Plans<T> plans(std::span(arrays.axes).first(rank));
  if (reads_plan(mode)) {
    auto recall = [&](bool reversed) { return plans.recall(request.comm, request.capacity, reversed); };
    bool found = (arrays.reversed && mode == 1 && recall(true)) || recall(false);
    if (!found && !plans.make_in_scratch()) return false;
    arrays.spare = plans.spare();
  } else if (request.tables_only) {
    plans.make_in(request.comm + before_boundary(request.comm));
  } else {
    plans.record(mode, request.comm, request.capacity);
  }
  if (only_plans(mode)) return true;
  return transform_axes(plans.all(), mode < 0 ? Direction::forward : Direction::backward, request.scale,
                        request.scale_first ? 0 : rank - 1, arrays);
}

VORN_INSTANTIATE_COMPLEX(serve);
VORN_INSTANTIATE_COMPLEX(serve_sequence);

}  // namespace vorn::fft
