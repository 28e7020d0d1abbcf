// The plan of a real transform, and its place in the caller's array COMM. docs/real_transforms.md draws it.
#pragma once

#include <optional>

#include "fft/factors.h"
#include "fft/real/passes.h"
#include "fft/words_read.h"

namespace vorn::fft::real {

/// The passes of a plan that a thread keeps, once read (kept_plan.h).
inline constexpr Index kept_passes = 8;

/// The words of COMM that a plan is read from: its markers, list and record, and some cells of its tables.
template <Real T>
using PlanWords = WordsRead<T, 48>;

template <Real T, Direction D>
class Plan {
  struct Unread {};

 public:
  /// Writes the plan for these factors of n into COMM. For n = 1 there are none, and the plan is only the
  /// two words that end its tables, which MODE 1 looks for.
  Plan(Index n, const Factors& factors, T* comm);

  /// The plan that a legal MODE asks for: made by default or by timing, or read from COMM. Nothing if COMM
  /// holds none that this direction can run.
  static std::optional<Plan> for_mode(Index mode, Index n, T* comm);

  /// The plan of n in COMM as MODE 1 takes it, which notes in `seen` the words it looks at. Nothing if COMM
  /// holds none that this direction can run.
  static std::optional<Plan> read_from(Index n, T* comm, PlanWords<T>* seen = nullptr);

  /// Not yet read from COMM: only for the plans of MODE.
  Plan(Index n, T* comm, Unread) : n_(n), comm_(comm) {}

  /// Transforms n reals in place, by way of n more.
  void run(T* x, T* work) const { run(x, x, work); }
  void run(const T* in, T* x, T* work) const;
  /// The same with the work area of one sequence in COMM.
  void run(T* x) const { run(x, x, work_area(false)); }
  /// From n reals in `in`, which a forward transform does not change, into x, with the same bits.
  void run(const T* in, T* x) const { run(in, x, work_area(false)); }
  /// Transforms `count` sequences of n reals that follow each other, with the work area of several.
  void run_each(T* x, Index count) const;

  /// Makes the passes of n > 1, on these tables, or on those in COMM; false if they are more than the room.
  /// Side by side, they take as many sequences as the vectors that they run on have lanes.
  template <Index Room>
  bool make_passes(Passes<T, D, Room>& passes, Tables<T> tables, bool side_by_side = false) const;
  template <Index Room>
  bool make_passes(Passes<T, D, Room>& passes) const {
    return make_passes(passes, tables());
  }
  template <Index Room>
  bool make_passes_side_by_side(Passes<T, D, Room>& passes) const {
    return make_passes(passes, tables(), true);
  }
  /// Of one sequence, or of several.
  T* work_area(bool several = false) const;

  /// The passes that the plan of these factors of n > 1 makes.
  static Index pass_count(Index n, const Factors& factors);

 private:
  Tables<T> tables() const { return {comm_ + n_, comm_ + 2 * n_}; }
  T* list() const { return comm_ + 2 * n_; }
  T* record() const;
  std::uint64_t digest() const;
  bool holds_own_tables(const Factors& factors) const;
  bool read(PlanWords<T>* seen);
  /// Sets what a transform needs to know of the factors, besides the list in COMM.
  void prepare(const Factors& factors);
  Factors listed() const;

  // Small, so that making one costs little beside a short transform. The factors stay in COMM.
  Index n_;
  T* comm_;
  Index factor_count_ = 0;
  T scale_ = 1;  ///< of the pass with M = 1, the last
};

/// Whether there is a pass for each factor, and their product is n.
template <Direction D>
bool can_run(std::span<const Index> factors, Index n) {
  return multiply_to(factors, n) && std::ranges::all_of(factors, has_pass<D>);
}

/// The list of MODE 0 and 2.
template <Real T, Direction D>
Factors default_factors(Index n);

/// The list of MODE 100.
template <Real T, Direction D>
Factors timed_factors(Index n);

/// How the recurrences of the rows of a table run: side by side, one to a lane of a vector, or each alone.
/// Both give the same bits.
enum class RowRunner { side_by_side, alone };

/// Fills the first n - 1 cells of the two tables, for a list whose factors are single stages.
template <Real T>
void write_tables(Index n, const Factors& stages, T* cosines, T* sines,
                  RowRunner runner = RowRunner::side_by_side);

}  // namespace vorn::fft::real
