// The plans that a thread keeps of the real transforms: read once from COMM, then run from copies of their
// tables.
#pragma once

#include <cmath>
#include <cstring>

#include "fft/complex/axes.h"
#include "fft/kept_plans.h"
#include "fft/real/plan.h"
#include "frame/isa.h"
#include "frame/workspace.h"

namespace vorn::fft::real {

/// The complex transforms along the rows of the half spectra of small two-dimensional arrays, where the rows
/// have a short length. Its plan takes nothing from COMM, so that the plan of the columns serves for both.
template <Real T>
struct KeptRows {
  fft::Plan<Complex<T>> plan{};
  T scale = 1;  ///< 1/√length, made once for the calls that repeat the length
  KeptPasses<Complex<T>> passes;
};

/// A plan of n > 1 as MODE 1 reads it, with a copy of its tables and its passes made on that copy. It serves
/// the calls of its COMM and length, at the width of vectors that chose its kernels, while the words of COMM
/// that reading it looked at hold the same bits: its markers, list and record, and the first cells of its
/// tables, of which any planning of that COMM rewrites some. What a writer leaves anywhere else cannot change
/// what the plan runs.
///
/// The default plan that `?fftm` writes at every call is kept apart, with a copy of all the words that it
/// spans: while they hold the same bits, writing the plan again would change none of them.
template <Real T, Direction D>
class KeptPlan {
 public:
  /// The forms of its key.
  enum Form : Index { read_in_mode_1 = 0, written_by_default = 1 };

  /// The most that the tables of a kept plan take: those of a length of 16,384 in double precision. A longer
  /// transform costs so much more than reading its plan that the copy would take memory for little.
  static constexpr Index most_table_bytes = Index{256} << 10;

  KeptPlan() {}
  KeptPlan(const KeptPlan&) = delete;

  /// Whether a thread keeps plans of n, in either form: a length of 1 has no plan to keep.
  static bool keeps(Index n) {
    return n > 1 && std::uint64_t(n) <= std::uint64_t(most_table_bytes) / (2 * sizeof(T));
  }

  /// Reads the plan of `key.lengths[0]` as MODE 1 does, after writing the default plan for
  /// `written_by_default`; false if COMM holds none that this direction can run, or one too long to keep, or
  /// memory runs out. The caller then reads or writes COMM as usual, and reports what is wrong.
  bool read(T* comm, const KeptKey& key);
  bool unchanged(const T* comm) const {
    return wide_ == wide_vectors() &&
           (spanned_ > 0 ? std::memcmp(comm, copy_.data(), std::size_t(spanned_) * sizeof(T)) == 0
                         : watched_unchanged());
  }
  void drop();

  /// Transforms n reals in place with the work area of one sequence in COMM, or of several for the default
  /// plan.
  void run(T* x) const { passes_->run(x, work_); }
  /// From n reals in `in`, which a forward transform does not change, into x, with the same bits.
  void run(const T* in, T* x) const { passes_->run(in, x, work_); }
  /// The same with a work area of n reals.
  void run(T* x, T* work) const { passes_->run(x, work); }

  /// Whether the vectors that its passes run on are those of 256 bits: the processor table's choice, while
  /// `unchanged` holds.
  bool wide() const { return wide_; }

  /// The passes of several short sequences side by side (side_by_side.h); null for a longer length.
  const Passes<T, D, kept_passes>* side_by_side() const { return side_by_side_ ? &*side_by_side_ : nullptr; }

  /// Those of the last short length that ran; their passes know the shape they were made for.
  KeptRows<T>& rows(Index length) const {
    if (rows_.plan.length != length) {
      rows_.plan = {length, {Algorithm::one_butterfly, {}}, nullptr};
      rows_.plan.recipe.factors.push(length);
      rows_.scale = 1 / std::sqrt(T(length));
    }
    return rows_;
  }

 private:
  /// A short plan read again, as where a COMM serves plans in turn, takes no new block.
  static constexpr Index room_kept_when_dropped = 8192;

  using Bits = typename PlanWords<T>::Bits;

  /// A word of COMM that reading the plan looked at: its place, and its bits then.
  struct Watched {
    const T* place;
    Bits bits;
  };

  /// Whether the words read hold their bits. The list ends in a word whose bits never match, so that each
  /// word takes a load, a compare and a branch.
  bool watched_unchanged() const {
    const Watched* word = watched_;
    while (PlanWords<T>::bits(*word->place) == word->bits) ++word;
    return word->place == &never_;
  }
  /// Sets `watched_` from `words_`, for the COMM that they were read from.
  void watch(const T* comm);

  Workspace<T, 0> copy_;  ///< of the tables, or of all the words of the default plan
  Index room_ = 0;        ///< of `copy_`
  PlanWords<T> words_;
  Watched watched_[PlanWords<T>::room + 1]{};
  T never_ = 0;        ///< the place of the last word watched, whose bits differ
  Index spanned_ = 0;  ///< the words of the default plan
  T* work_ = nullptr;
  bool wide_ = false;
  std::optional<Passes<T, D, kept_passes>> passes_;  // which can be made at compile time, empty
  std::optional<Passes<T, D, kept_passes>> side_by_side_;
  mutable KeptRows<T> rows_;
};

/// The plans that this thread keeps of one family.
template <Real T, Direction D>
using KeptPlans = fft::KeptPlans<KeptPlan<T, D>>;

}  // namespace vorn::fft::real

namespace vorn::fft {
/// The slots after those of the complex plans, so that a repeated call reads no number for its own.
template <Real T, Direction D>
inline constexpr int fixed_thread_slot<real::KeptPlans<T, D>> =
    2 + 2 * !is_single<T> + (D == Direction::backward);
}  // namespace vorn::fft

namespace vorn::fft::real {

/// The plan of n in COMM that this thread keeps, read from COMM if it keeps none; null if COMM holds none
/// that the family can run, n is 1 or too long to keep, or the thread has no room for it.
template <Real T, Direction D>
VORN_INLINE const KeptPlan<T, D>* kept_plan(Index n, T* comm, Index form = KeptPlan<T, D>::read_in_mode_1) {
  // Asked first, so that a plan that is not kept drops none that is.
  if (!KeptPlan<T, D>::keeps(n)) [[unlikely]]
    return nullptr;
  KeptPlans<T, D>* kept = kept_by_thread<KeptPlans<T, D>>();
  return kept ? kept->find({reinterpret_cast<std::uintptr_t>(comm), form, {n, 0, 0}}, comm) : nullptr;
}

/// The default plan of n, written into COMM as `?fftm` writes it at every call, where this thread does not
/// find it there already.
template <Real T, Direction D>
VORN_INLINE const KeptPlan<T, D>* kept_default_plan(Index n, T* comm) {
  return kept_plan<T, D>(n, comm, KeptPlan<T, D>::written_by_default);
}

}  // namespace vorn::fft::real
