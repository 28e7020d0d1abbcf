// The plans that a thread keeps of the complex transforms: read once from COMM, then run from copies.
#pragma once

#include <bit>
#include <memory>
#include <new>

#include "fft/complex/axes.h"
#include "fft/complex/comm.h"
#include "fft/kept_plans.h"
#include "frame/isa.h"
#include "frame/workspace.h"

namespace vorn::fft {

/// The plans of one, two or three lengths as a call reads them from COMM, with copies of their tables. For
/// one length it also makes the transform of a contiguous sequence in each direction, at the first run with
/// that direction. A transform whose codelet takes the scale as an argument serves every scale; any other is
/// made for the scale of its run, and those of the last two scales of each direction are kept for the runs
/// that repeat them. It keeps the passes of the last call along axes too.
template <Scalar T>
class KeptPlan {
 public:
  using R = RealOf<T>;
  /// The forms of its key: the lengths as they lie in COMM, or in reverse.
  enum Form : Index { in_order = 0, reversed = 1 };

  /// The most that the tables of a kept plan take: those of two lengths of 4096. A longer transform costs so
  /// much more than reading its plan that the copies would take memory for little.
  static constexpr Index most_table_bytes = Index{256} << 10;

  KeptPlan() {}
  KeptPlan(const KeptPlan&) = delete;

  /// Whether a thread keeps the plans of these lengths.
  static bool keeps(const std::array<Index, 3>& lengths) {
    // A table takes at most 8n reals in single precision and 4n in double, 32 bytes a point: lengths that
    // so fit need no sum of their tables.
    static_assert(8 * sizeof(float) == 32 && 4 * sizeof(double) == 32);
    constexpr Index most_points = most_table_bytes / 32;
    auto fits = [](Index n) { return std::uint64_t(n) <= std::uint64_t(most_points); };
    auto [l, m, n] = lengths;
    if (fits(l) && fits(m) && fits(n) && fits(l + m + n)) return true;
    Size tables = 0;
    for (Index n : lengths) tables += n > 0 ? table_size<T>(n) : Size(0);
    return tables * Index(sizeof(R)) <= most_table_bytes;
  }

  /// Reads the plans of `key.lengths`, those above 0, as `Comm::read` does; false also where the thread does
  /// not keep them.
  bool read(R* comm, const KeptKey& key);
  bool unchanged(const R* comm) const { return words_.unchanged(comm); }
  /// Serves nothing, but keeps the plans, their tables and what was made on them for the next `read`.
  void drop();

  /// One plan for each length, with the table that the plan owns.
  std::span<const Plan<T>> plans() const { return {plans_, plans_ + rank_}; }
  /// The passes of the last call along axes that ran these plans.
  KeptPasses<T>& passes() { return passes_; }

  /// Transforms one contiguous sequence of a plan of one length; `to` may be `from`. False, with nothing
  /// written, if memory runs out, or if the plan has too many stages for a kept transform.
  [[nodiscard]] VORN_INLINE bool run(Direction direction, R scale, const T* from, T* to) {
    // The call that repeats the last of its direction runs its codelet at once.
    const Fast& fast = fast_[direction == Direction::backward];
    if (fast.codelet && fast.scale == bits(scale) && fast.table_version == processor_table_version())
        [[likely]] {
      fast.codelet->run(from, to);
      return true;
    }
    return run_other(direction, scale, from, to);
  }

 private:
  using Bits = std::conditional_t<is_single<T>, std::uint32_t, std::uint64_t>;
  static Bits bits(R x) { return std::bit_cast<Bits>(x); }
  static constexpr Index stack_scratch = stack_scratch_bytes / Index(sizeof(T));

  /// Room for a transform, which is made there in place. Its bytes are left as they are until then, as an
  /// optional's would not be: a thread's first call would clear the room of all four.
  class Room {
   public:
    using Made = Transform<T, few_stages>;
    Room() {}
    Room(const Room&) = delete;
    ~Room() { reset(); }
    void reset() {
      if (made_) std::destroy_at(get());
      made_ = false;
    }
    void emplace(const Plan<T>& plan, Direction direction, R scale) {
      reset();
      std::construct_at(get(), plan, direction, scale);
      made_ = true;
    }
    const Made& operator*() const { return *std::launder(reinterpret_cast<const Made*>(bytes_)); }

   private:
    Made* get() { return std::launder(reinterpret_cast<Made*>(bytes_)); }
    alignas(Made) unsigned char bytes_[sizeof(Made)];
    bool made_ = false;
  };

  struct Made {
    bool ready = false;  ///< whether `transform` holds one; first, with what it was made for
    bool wide = false;
    bool any_scale = false;  ///< whether it runs at any scale with the bits of one made for it
    Bits scale = 0;
    Room transform;
  };

  /// What the last run of a direction ran, where it ran a codelet alone: the repeated call needs no more. The
  /// codelet was made for the width of vectors that the processor table chose while it had `table_version`.
  struct Fast {
    const Codelet<T>* codelet = nullptr;
    Bits scale = 0;
    unsigned table_version = 0;
  };

  /// `run` of any call but the one that repeats the last of its direction.
  [[gnu::noinline]] bool run_other(Direction direction, R scale, const T* from, T* to);
  [[gnu::noinline]] bool remake_and_run(Direction direction, R scale, const T* from, T* to);
  /// Notes in `fast_` what the latest transform of a direction runs.
  void note_fast(Index way);
  [[gnu::noinline]] static bool run_stages(const Transform<T, few_stages>& transform, const T* from, T* to);

  /// A block of tables this much larger than the plans that are read next still serves them.
  static constexpr Index reals_kept_when_dropped = 8192;

  // What the repeated call reads comes first, together: the codelets of the last runs and the words that
  // it checks.
  Fast fast_[2];  ///< of each direction
  WatchedWords<R> words_;
  Index rank_ = 0;
  Plan<T> plans_[3]{};
  Workspace<R, 0> tables_;
  Index table_room_ = 0;  ///< of `tables_`
  Made made_[2][2];       ///< of each direction, by scale
  Index latest_[2] = {};  ///< of each direction, the one of the last run
  KeptPasses<T> passes_;
};

/// The plans that this thread keeps of complex transforms of `T`.
template <Scalar T>
using KeptComplexPlans = KeptPlans<KeptPlan<T>>;
template <>
inline constexpr int fixed_thread_slot<KeptComplexPlans<Complex32>> = 0;
template <>
inline constexpr int fixed_thread_slot<KeptComplexPlans<Complex64>> = 1;

/// The plan that this thread keeps for a call of `form` with these lengths, read from COMM if it keeps none;
/// null if COMM holds none, or the thread has no room for it.
template <Scalar T>
VORN_INLINE KeptPlan<T>* kept_plan(RealOf<T>* comm, const KeptKey& key) {
  // Asked first, so that a plan that is not kept drops none that is.
  if (!KeptPlan<T>::keeps(key.lengths)) [[unlikely]]
    return nullptr;
  KeptComplexPlans<T>* kept = kept_by_thread<KeptComplexPlans<T>>();
  return kept ? kept->find(key, comm) : nullptr;
}

template <Scalar T>
VORN_INLINE KeptPlan<T>* kept_plan(RealOf<T>* comm, Index form, std::array<Index, 3> lengths) {
  return kept_plan<T>(comm, {reinterpret_cast<std::uintptr_t>(comm), form, lengths});
}

/// The same, but only if the thread keeps it: COMM is not read.
template <Scalar T>
KeptPlan<T>* plan_kept(RealOf<T>* comm, Index form, std::array<Index, 3> lengths) {
  KeptComplexPlans<T>* kept = kept_by_thread<KeptComplexPlans<T>>();
  return kept ? kept->kept({reinterpret_cast<std::uintptr_t>(comm), form, lengths}, comm) : nullptr;
}

/// Transforms one contiguous sequence of n by the plan in COMM that this thread keeps; false, with nothing
/// written, if there is none or memory runs out.
template <Scalar T>
[[nodiscard]] VORN_INLINE bool run_kept_sequence(RealOf<T>* comm, Index n, Direction direction,
                                                 RealOf<T> scale, const T* from, T* to) {
  // The key made in place: a copy of its lengths would load them as a pair of words that were stored one by
  // one, which stalls the repeated call.
  const KeptKey key{reinterpret_cast<std::uintptr_t>(comm), KeptPlan<T>::in_order, {n, 0, 0}};
  // As `keeps` asks, for one length, which a table of at most 8n reals in single precision or 4n in double
  // would fit.
  static_assert(KeptPlan<T>::most_table_bytes == Index{256} << 10 && 8 * sizeof(float) == 4 * sizeof(double));
  if (n > KeptPlan<T>::most_table_bytes / (8 * Index(sizeof(float)))) [[unlikely]]
    return false;
  KeptComplexPlans<T>* plans = kept_by_thread<KeptComplexPlans<T>>();
  KeptPlan<T>* kept = plans ? plans->find(key, comm) : nullptr;
  return kept && kept->run(direction, scale, from, to);
}

}  // namespace vorn::fft
