// A plan made ready to run: its stages, each with its butterfly and its twiddles.
#pragma once

#include "fft/complex/sweep.h"
#include "fft/complex/whole.h"
#include "fft/modes.h"

namespace vorn::fft {

/// Enough stages for the plans of short and medium lengths.
inline constexpr Index few_stages = 6;

/// Sequences side by side: element i of line j is `data[i·element + j·line]`.
template <class T>
struct Lines {
  T* data;
  Index element, line;
};

/// Forward is exp(-2πi·jk/n). Backward is the same, between two conjugations. It has room for `Room` stages.
template <Scalar T, Index Room = most_factors>
class Transform {
 public:
  Transform(const Plan<T>& plan, Direction direction, RealOf<T> scale);
  Transform(const Transform&) = delete;

  /// The stages of a plan, which a transform needs room for.
  static Index stages(const Plan<T>& plan);

  /// Transforms one contiguous sequence; `to` may be `from`. Some stages of a long one use `threads`.
  void run(const T* from, T* to, T* scratch, Index threads) const;
  Index scratch_size() const { return buffer_size(1) + direct_size_; }
  Index length() const { return length_; }

  /// Transforms `count` lines at once, with the same results. `to` may be `from`, if their strides agree.
  void run(Lines<const T> from, Lines<T> to, Index count, T* scratch) const;
  Index scratch_size(Index count) const { return 2 * buffer_size(count) + direct_size_; }

  /// Runs the stages one by one, though the plan has a codelet that runs them all at once.
  void forgo_codelet() { whole_.forgo(); }
  bool has_codelet() const { return bool(whole_); }

 private:
  struct Step {
    Stage stage;
    Arithmetic<T> arithmetic;
    std::array<Stretch, 2> stretches;
  };

  /// Where a call of a sweep reads or writes: the caller's input, its output, or the scratch.
  enum class Base : unsigned char { from, to, scratch };

  /// One sweep of a transform without blocked steps, made ready but for the arrays: its legs lie `shift`
  /// reals after their base. Its forms are chosen.
  struct Call {
    Sweep<T> sweep;
    Base from, to;
    Index from_shift, to_shift;
    SweepParts<T> parts;
  };

  /// Room for the calls of a short transform, each step with both its stretches.
  static constexpr Index call_room = Room <= few_stages ? 2 * Room : 1;

  void prepare_calls();

  Index buffer_size(Index count) const { return steps_.size() > 1 ? count * length_ : 0; }
  Index blocked_steps(Index first) const;
  bool splits(Index i, Index columns) const;

  /// Runs a sweep of all the groups of a step, with the twiddles of each stretch in turn.
  void run_step(const Step& step, Sweep<T>&& sweep) const;
  void run_blocked(std::span<const Step> steps, const T* from, T* to, Index threads) const;
  void run_block(std::span<const Step> steps, Index width, Index k, const T* from, T* to) const;

  Index length_;
  bool by_rows_;
  const RealOf<T>* table_;
  void (*sweep_)(const Sweep<T>&);
  Index direct_size_ = 0;
  ShortList<Step, Room> steps_;
  ShortList<Call, call_room> calls_;  ///< empty unless every call of `run` is here
  Whole<T> whole_;
};

}  // namespace vorn::fft
