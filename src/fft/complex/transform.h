// A plan made ready to run: its stages, each with its butterfly and its twiddles.
#pragma once

#include "fft/complex/codelet.h"
#include "fft/complex/sweep.h"
#include "fft/modes.h"

namespace vorn::fft {

/// Enough stages for the plans of short and medium lengths.
inline constexpr Index few_stages = 6;

/// Sequences side by side: element i of sequence j is `data[i·element + j·sequence]`.
template <class T>
struct StridedSequences {
  T* data;
  Index element, sequence;
};

/// How a transform of one contiguous sequence runs, chosen once when it is made.
enum class Runner : unsigned char {
  codelet,             ///< every stage in one function, its buffers on the stack: it takes no scratch
  codelet_in_scratch,  ///< the same, its buffers in the scratch, which they would outgrow on the stack
  calls,               ///< the sweeps of the stages, listed with their forms
  steps,               ///< the stages walked in turn, where a blocked pass may take threads
};

/// Where a listed sweep reads or writes: the caller's input, its output, or the scratch.
enum class Base : unsigned char { from, to, scratch };

/// One sweep of a transform made ready but for the arrays, its forms chosen. Its legs start `from_shift` and
/// `to_shift` reals after its places.
template <Scalar T>
struct ListedSweep {
  Sweep<T> sweep;
  Index from_shift, to_shift;
  Base from, to;
  SweepParts<T> parts;
};

/// Enough for the sweeps of sequences side by side of a length of up to five stages.
inline constexpr Index most_listed_sweeps = 8;
template <Scalar T>
using ListedSweeps = ShortList<ListedSweep<T>, most_listed_sweeps>;

/// Calls `visit(sweep, part)` for each part of the listed sweeps in turn, with the sweep on these arrays and
/// `direct` as the scratch of its direct butterflies.
template <Scalar T>
VORN_INLINE void each_listed_part(std::span<const ListedSweep<T>> sweeps, const T* from, T* to, T* scratch,
                                  T* direct, auto visit) {
  RealOf<T>* bases[] = {const_cast<RealOf<T>*>(as_reals(from)), as_reals(to), as_reals(scratch)};
  for (const ListedSweep<T>& listed : sweeps) {
    Sweep<T> sweep = listed.sweep;
    sweep.from.data = reinterpret_cast<const T*>(bases[Index(listed.from)] + listed.from_shift);
    sweep.to.data = reinterpret_cast<T*>(bases[Index(listed.to)] + listed.to_shift);
    sweep.scratch = direct;
    for (const SweepPart<T>& part : listed.parts)
      if (part.run) visit(sweep, part);
  }
}

/// Runs listed sweeps on these arrays. Inline, as a short transform is little more than these calls.
template <Scalar T>
inline void run_listed(std::span<const ListedSweep<T>> sweeps, const T* from, T* to, T* scratch, T* direct) {
  each_listed_part<T>(sweeps, from, to, scratch, direct, [](const Sweep<T>& sweep, const SweepPart<T>& part) {
    part.run(sweep, part.columns, part.groups);
  });
}

/// Forward is exp(-2πi·jk/n). Backward is the same, between two conjugations. It has room for `Room` stages.
template <Scalar T, Index Room = most_factors>
class Transform {
 public:
  Transform(const Plan<T>& plan, Direction direction, RealOf<T> scale);
  Transform(const Transform&) = delete;

  /// The stages of a plan, which a transform needs room for.
  static Index stages(const Plan<T>& plan);

  /// Transforms one contiguous sequence; `to` may be `from`. Some stages of a long one use `threads`.
  void run(const T* from, T* to, T* scratch, Index threads) const {
    switch (runner_) {
      case Runner::codelet:
      case Runner::codelet_in_scratch: return codelet_.run(from, to, as_reals(scratch));
      case Runner::calls: return run_calls(from, to, scratch);
      case Runner::steps: return run_steps(from, to, scratch, threads);
    }
  }
  /// The same at any scale, with the bits of a transform made for it, where `any_scale`.
  void run(RealOf<T> scale, const T* from, T* to) const { codelet_.run(scale, from, to); }
  /// Whether the stages are the same whatever the scale, and run by a codelet with its buffers on the stack.
  bool any_scale() const { return runner_ == Runner::codelet && codelet_.any_scale(); }
  Index scratch_size() const { return max(buffer_size(1) + direct_size_, codelet_scratch()); }
  Index length() const { return length_; }

  /// Transforms `count` sequences at once, with the same results. `to` may be `from`, if their strides agree.
  void run(StridedSequences<const T> from, StridedSequences<T> to, Index count, T* scratch) const;
  Index scratch_size(Index count) const {
    return max(2 * buffer_size(count) + direct_size_, codelet_scratch());
  }
  /// Lists in `sweeps` what `run` of `count` sequences with the strides of `from` and `to` (their data
  /// aside) calls, for `run_listed` with the scratch of `scratch_size(count)` and the part of it from
  /// `direct_scratch_at(count)` on as the direct butterflies'. False, with none listed, where `run` takes
  /// another way, or they would outgrow the list.
  bool list(StridedSequences<const T> from, StridedSequences<T> to, Index count,
            ListedSweeps<T>& sweeps) const;
  Index direct_scratch_at(Index count) const { return 2 * buffer_size(count); }

  /// Transforms one contiguous sequence by the codelet whose buffers would outgrow the stack, in the scratch
  /// that the thread keeps (per_thread.h). False, with nothing written, where the transform has no such
  /// codelet, its buffers outgrow that scratch, or the thread has none: the stages then give the same bits.
  [[nodiscard]] bool run_in_thread_scratch(const T* from, T* to) const;

  /// Runs the stages one by one, as a plan without a codelet does, though this one has a codelet.
  void forgo_codelet();
  /// Runs the codelet whose buffers would not fit the stack, in the scratch, which then holds them. A call
  /// that has scratch on the heap anyway takes it; the others run it by `run_in_thread_scratch`.
  void take_codelet_in_scratch() {
    if (codelet_ && codelet_.buffer_reals() > 0) runner_ = Runner::codelet_in_scratch;
  }
  Runner runner() const { return runner_; }
  /// The codelet that `run` of one sequence calls with no scratch, if it runs one so.
  const Codelet<T>* codelet_alone() const { return runner_ == Runner::codelet ? &codelet_ : nullptr; }

 private:
  struct Step {
    Stage stage;
    Arithmetic<T> arithmetic;
    std::array<Stretch, 2> stretches;
  };

  /// One sweep of a transform without blocked steps.
  using Call = ListedSweep<T>;

  /// Room for the calls of a short transform: one for each step, and two more for steps whose tables have
  /// two stretches. A transform with more runs as a long one does. The room comes out of each thread's stack.
  static constexpr Index call_room = Room <= few_stages ? Room + 2 : 0;

  /// Calls `on_sweep(sweep, from, from_shift, to, to_shift)` for each sweep that transforms one sequence, in
  /// order, and `on_blocked(steps, from, to)` for each pass over it that takes several steps. The places are
  /// `from`, `to` or `scratch`, which may be arrays or stand for them, as no choice depends on where they
  /// lie; the legs of a sweep start `from_shift` and `to_shift` elements (see `Legs::shifted`) after its
  /// places.
  template <class Place>
  void walk(Place from, Place to, Place scratch, auto on_sweep, auto on_blocked) const;
  /// Calls `visit(sweep, from, to)` for the groups of each stretch of a step in turn, with `sweep` set to
  /// them but for its legs: their first group lies `from` and `to` elements (see `Legs::shifted`) further on.
  void each_stretch(const Step& step, Sweep<T>& sweep, auto visit) const;
  /// The calls, if there is room for them and no step is blocked, or else the steps.
  Runner without_codelet();
  /// Whether `run` of sequences with these strides runs the codelet on each.
  bool runs_codelet(Index from_element, Index to_element) const {
    return (runner_ == Runner::codelet || runner_ == Runner::codelet_in_scratch) && from_element == 1 &&
           to_element == 1;
  }
  /// Calls `on_sweep(sweep, from, from_shift, to, to_shift)` for each sweep of `run` of `count` sequences, as
  /// `walk` does for one, with the buffers in the scratch. Returns where in the scratch the last stage leaves
  /// the rows that it could not write to crowded cache sets, or -1 where it wrote them out.
  Index walk_strided(const StridedSequences<const T>& from, const StridedSequences<T>& to, Index count,
                     auto on_sweep) const;

  Index buffer_size(Index count) const { return steps_.size() > 1 ? count * length_ : 0; }
  Index codelet_scratch() const {
    return runner_ == Runner::codelet_in_scratch ? ceil_div(codelet_.buffer_reals(), Index(2)) : 0;
  }
  Index blocked_steps(Index first) const;
  bool splits(Index i, Index columns) const;

  void run_steps(const T* from, T* to, T* scratch, Index threads) const;
  void run_calls(const T* from, T* to, T* scratch) const;
  void run_blocked(std::span<const Step> steps, const T* from, T* to, Index threads) const;
  void run_block(std::span<const Step> steps, Index width, Index k, const T* from, T* to) const;

  Index length_;
  bool by_rows_;
  const RealOf<T>* table_;
  void (*sweep_)(const Sweep<T>&);
  Index direct_size_ = 0;
  ShortList<Step, Room> steps_;
  ShortList<Call, max(call_room, Index{1})> calls_;  ///< every sweep of `run`, for the calls
  Codelet<T> codelet_;
  Runner runner_;
};

template <Scalar T, Index Room>
inline void Transform<T, Room>::run_calls(const T* from, T* to, T* scratch) const {
  run_listed<T>(calls_, from, to, scratch, scratch + buffer_size(1));
}

}  // namespace vorn::fft
