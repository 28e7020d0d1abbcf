// The stages sort themselves: each reads one array and writes another, and the last leaves natural order.
// The caller's arrays are interleaved. Between the passes of a sequence that fill whole vectors of columns
// the real and imaginary parts lie apart, whatever the layout of the twiddles.
#include "fft/complex/transform.h"

#include <algorithm>

#include "fft/complex/algorithms.h"
#include "fft/per_thread.h"
#include "frame/alignment.h"
#include "frame/isa.h"
#include "frame/threads.h"

namespace vorn::fft {
namespace {

/// The elements of a block in which the stages of a composite factor meet.
constexpr Index block_size = transform_block_elements;
/// With fewer columns than this, they run one after the other over the whole sequence.
constexpr Index fewest_blocked_columns = 4;
/// A stage whose legs lie a multiple of a page apart puts them all in the same few sets of the first-level
/// cache, which hold no more than about this many cache lines each.
constexpr Index most_legs_a_page_apart = 8;
/// Longer sequences keep the parts of each element together. Apart, each pass over memory reads and writes
/// twice as many streams, a power of two apart, and a double sequence of 2^20 took a quarter longer.
constexpr Index longest_split = Index{1} << 18;

/// The arithmetic of a stage by its method, which the scale may choose.
template <Scalar T>
Arithmetic<T> arithmetic_of(const Stage& stage, const Plan<T>& plan, Direction direction, RealOf<T> scale,
                            Method method) {
  Arithmetic<T> how{method.butterfly, stage.radix};
  RealOf<T> sign = direction == Direction::backward ? -1 : 1;
  if (stage.first()) how.before.im = sign;
  if (stage.last()) {
    how.after.im = sign;
    switch (method.scaled) {
      case Scaled::inputs: how.before *= scale; break;
      case Scaled::inside: how.scale = scale; break;
      case Scaled::outputs: how.after *= scale; break;
    }
  }
  if (stage.direct) {
    how.roots = reinterpret_cast<const T*>(plan.table + stage.offset);
    how.root_step = stage.m;
  }
  return how;
}

/// The usual order of a stage's inputs, with `columns` neighbours in each group; and that of its outputs.
template <class T>
Legs<const T> inputs_by_columns(const T* data, const Stage& stage, Index columns) {
  return {data, columns * stage.m, 1, columns};
}

template <class T>
Legs<T> outputs_by_columns(T* data, const Stage& stage, Index columns) {
  return {data, columns, 1, columns * stage.radix};
}

/// The order of `Algorithm::by_rows`, in which the groups are neighbours.
template <class T>
Legs<const T> inputs_by_rows(const T* data, const Stage& stage) {
  return {data, stage.m, stage.m * stage.radix, 1};
}

template <class T>
Legs<T> outputs_by_rows(T* data, const Stage& stage) {
  return {data, stage.m * stage.l, stage.m, 1};
}

}  // namespace

// Flattened: a stage that passes through memory stalls the copy into its step, which a short transform feels.
template <Scalar T, Index Room>
[[gnu::flatten]] Transform<T, Room>::Transform(const Plan<T>& plan, Direction direction, RealOf<T> scale)
    : length_(plan.length),
      by_rows_(plan.recipe.algorithm == Algorithm::by_rows),
      table_(plan.table),
      sweep_(with_unfused_isa([]<class Isa>(Isa) { return &run_sweep<T, Isa>; })) {
  // Whether the stages are the same whatever the scale, and where it multiplies the last.
  bool scale_free = true;
  EndStage<T> unscaled;
  Scaled place = Scaled::outputs;
  bool odd = plan.recipe.factors.size() % 2 == 1;
  for_each_stage<T>(length_, plan.recipe, [&](const Stage& stage) {
    Method method = method_of(plan.recipe.algorithm, stage, {is_single<T>, scale != 1, odd}),
           other = method_of(plan.recipe.algorithm, stage, {is_single<T>, scale == 1, odd});
    steps_.add([&] {
      return Step{stage, arithmetic_of(stage, plan, direction, scale, method),
                  stretches<T>(plan.recipe.algorithm, stage)};
    });
    if (stage.direct) direct_size_ = max(direct_size_, direct_scratch<T>(stage.radix));
    codelet_.add(stage, steps_.back().arithmetic, steps_.back().stretches, table_);
    scale_free = scale_free && method.butterfly == other.butterfly && method.scaled == other.scaled;
    if (stage.last()) {
      Arithmetic<T> at_one = arithmetic_of(stage, plan, direction, RealOf<T>(1), method);
      unscaled = {at_one.before, at_one.after};
      place = method.scaled;
    }
  });
  codelet_.choose(plan, scale_free, unscaled, place);
  runner_ = codelet_ && codelet_.buffer_reals() == 0 ? Runner::codelet : without_codelet();
}

template <Scalar T, Index Room>
bool Transform<T, Room>::run_in_thread_scratch(const T* from, T* to) const {
  Index bytes = codelet_.buffer_reals() * Index(sizeof(RealOf<T>));
  if (!codelet_ || bytes == 0 || bytes > thread_scratch_bytes) return false;
  std::byte* scratch = thread_scratch();
  if (scratch == nullptr) return false;
  codelet_.run(from, to, reinterpret_cast<RealOf<T>*>(scratch));
  return true;
}

template <Scalar T, Index Room>
void Transform<T, Room>::forgo_codelet() {
  if (runner_ == Runner::codelet) runner_ = without_codelet();
  // The stages were listed when it was made.
  if (runner_ == Runner::codelet_in_scratch) runner_ = calls_.empty() ? Runner::steps : Runner::calls;
  codelet_ = {};
}

// By columns the last pass may run in place, and by rows the first; so no number of passes needs a copy.
template <Scalar T, Index Room>
template <class Place>
[[gnu::always_inline]] inline void Transform<T, Room>::walk(Place from, Place to, Place scratch,
                                                            auto on_sweep, auto on_blocked) const {
  bool to_scratch = !by_rows_ || steps_.size() % 2 == 0;
  // Between two steps that both split, the real parts of the sequence precede its imaginary parts; but not
  // where the second runs in place, as no butterfly could then write its outputs over its own inputs. The
  // first step has one column, so it takes three steps to split.
  bool may_split = !by_rows_ && steps_.size() > 2 && length_ <= longest_split;
  Index apart = 0,
        columns = may_split ? with_unfused_isa([]<class Isa>(Isa) { return split_columns<T, Isa>; }) : 0;
  const T* nowhere = nullptr;
  for (Index i = 0, count; i < steps_.size(); i += count, to_scratch = !to_scratch) {
    count = blocked_steps(i);
    const Step& step = steps_[i];
    const Stage& stage = step.stage;
    Place next = to_scratch && i + count < steps_.size() ? scratch : to;
    if (count > 1) {
      on_blocked(std::span(steps_).subspan(i, count), from, next);
    } else {
      auto visit = [&](Sweep<T>& part, Index from_shift, Index to_shift) {
        on_sweep(part, from, from_shift, next, to_shift);
      };
      T* nowhere_out = nullptr;
      if (by_rows_) {
        Sweep<T> sweep{step.arithmetic, stage.l, stage.m, inputs_by_rows(nowhere, stage),
                       outputs_by_rows(nowhere_out, stage)};
        each_stretch(step, sweep, visit);
      } else {
        Place after_next = !to_scratch && i + 2 < steps_.size() ? scratch : to;
        bool split = may_split && i + 1 < steps_.size() && splits(i, columns) && splits(i + 1, columns) &&
                     after_next != next;
        Sweep<T> sweep{step.arithmetic, stage.l, stage.m, inputs_by_columns(nowhere, stage, stage.l),
                       outputs_by_columns(nowhere_out, stage, stage.l)};
        sweep.from.imaginary = apart;
        sweep.to.imaginary = apart = split ? length_ : 0;
        each_stretch(step, sweep, visit);
      }
    }
    from = next;
  }
}

template <Scalar T, Index Room>
[[gnu::always_inline]] inline void Transform<T, Room>::each_stretch(const Step& step, Sweep<T>& sweep,
                                                                    auto visit) const {
  Index from_shift = 0, to_shift = 0;
  for (const Stretch& stretch : step.stretches) {
    if (stretch.groups.empty()) continue;
    bool twiddled = !step.stage.last() && !(step.stage.direct && stretch.groups.first == 0);
    sweep.groups = stretch.groups.size();
    sweep.twiddles = twiddled ? table_ + stretch.offset : nullptr;
    sweep.layout = &stretch.layout;
    visit(sweep, from_shift, to_shift);
    from_shift += sweep.groups * sweep.from.group;
    to_shift += sweep.groups * sweep.to.group;
  }
}

/// Lists the sweeps of one sequence, with their forms, if there is room for them and no step is blocked.
template <Scalar T, Index Room>
Runner Transform<T, Room>::without_codelet() {
  if (call_room == 0) return Runner::steps;
  bool listed = true;
  walk(
      Base::from, Base::to, Base::scratch,
      [&](const Sweep<T>& sweep, Base from, Index from_shift, Base to, Index to_shift) {
        if (calls_.size() == call_room) listed = false;
        if (!listed) return;
        calls_.add([&] {
          Call call{sweep, sweep.from.reals(from_shift), sweep.to.reals(to_shift), from, to, {}};
          call.parts = with_unfused_isa([&]<class Isa>(Isa) { return sweep_parts<T, Isa>(call.sweep); });
          return call;
        });
      },
      [&](auto...) { listed = false; });
  if (listed) return Runner::calls;
  calls_.clear();
  return Runner::steps;
}

template <Scalar T, Index Room>
Index Transform<T, Room>::stages(const Plan<T>& plan) {
  Index count = 0;
  for_each_stage<T>(plan.length, plan.recipe, [&](const Stage&) { ++count; });
  return count;
}

/// How many steps from `first` on make one pass over the sequence.
template <Scalar T, Index Room>
Index Transform<T, Room>::blocked_steps(Index first) const {
  const Stage& stage = steps_[first].stage;
  return stage.l < fewest_blocked_columns ? 1 : stage.remaining;
}

/// Whether step i may take its inputs, and leave its outputs, with their parts apart, where a vector holds
/// `columns` reals.
template <Scalar T, Index Room>
bool Transform<T, Room>::splits(Index i, Index columns) const {
  const Stage& stage = steps_[i].stage;
  return blocked_steps(i) == 1 && !stage.direct && stage.radix <= most_split_radix && stage.l % columns == 0;
}

template <Scalar T, Index Room>
void Transform<T, Room>::run_steps(const T* from, T* to, T* scratch, Index threads) const {
  T* direct = scratch + buffer_size(1);
  walk(
      const_cast<T*>(from), to, scratch,
      [&](Sweep<T>& sweep, T* in, Index in_shift, T* out, Index out_shift) {
        sweep.from.data = in;
        sweep.from = sweep.from.shifted(in_shift);
        sweep.to.data = out;
        sweep.to = sweep.to.shifted(out_shift);
        sweep.scratch = direct;
        sweep_(sweep);
      },
      [&](std::span<const Step> steps, T* in, T* out) { run_blocked(steps, in, out, threads); });
}

template <Scalar T, Index Room>
void Transform<T, Room>::run_blocked(std::span<const Step> steps, const T* from, T* to, Index threads) const {
  Index l = steps.front().stage.l, m = steps.back().stage.m;
  Index factor = steps.front().stage.radix * steps.front().stage.m / m;
  Index width = round_down(block_size / factor, fewest_blocked_columns), per_group = ceil_div(l, width);
  bool shared = is_single<T> && steps.size() == 2 && m > 1;
  parallel_shares(shared ? threads : 1, per_group * m, [&](Range share) {
    for (Index block = share.first; block < share.end; ++block) {
      Index k = block / per_group, column = block % per_group * width;
      run_block(steps, min(width, l - column), k, from + column + l * k, to + column + l * factor * k);
    }
  });
}

/// Does `width` columns of group k of a composite factor. The first stage lays its outputs in the block with
/// the digits of their index reversed, so that the middle one works in place and the last finds them in
/// order.
template <Scalar T, Index Room>
void Transform<T, Room>::run_block(std::span<const Step> steps, Index width, Index k, const T* from,
                                   T* to) const {
  alignas(cache_line_bytes) T block[block_size];
  const Step &first = steps.front(), &last = steps.back();
  Index l = first.stage.l, m = last.stage.m;
  Index r1 = first.stage.radix, r2 = steps.size() == 3 ? steps[1].stage.radix : 1, r3 = last.stage.radix;
  Index row1 = r1 * width, row2 = r2 * row1;

  // The groups of this sweep are those numbered group, group + stride, ... in the stage.
  auto sweep = [&](const Step& step, Index columns, Index groups, Index group, Index stride, Legs<const T> in,
                   Legs<T> out) {
    TwiddleLayout layout = step.stretches[0].layout;
    const RealOf<T>* twiddles = table_ + step.stretches[0].offset + layout.at(group);
    layout.group *= stride;
    sweep_({step.arithmetic, columns, groups, in, out, nullptr, step.stage.last() ? nullptr : twiddles,
            &layout});
  };

  for (Index t = 0; t < r2; ++t)
    sweep(first, width, r3, k + m * r3 * t, m, {from + l * m * r3 * t, l * m * r3 * r2, 1, l * m},
          {block + row1 * t, width, 1, row2});
  if (r2 > 1) sweep(steps[1], row1, r3, k, m, {block, row1, 1, row2}, {block, row1, 1, row2});
  sweep(last, width, r1 * r2, k, 0, {block, row2, 1, width}, {to, l * r1 * r2, 1, l});
}

// Not through `walk`, whose orders are those of one sequence: there a step has its stage's l columns, or by
// rows its groups side by side, and each place is the start of contiguous legs. Here the sequences lie side
// by side in the buffers, so that every step has `count` times its columns, and the first and last steps
// reach the caller's strided sequences, the last through a buffer where its legs would crowd a cache set.
// Every step is a sweep of its own, by columns and with its parts together; the butterflies see the same
// inputs, twiddles and factors as in `walk`, so the bits are the same.
template <Scalar T, Index Room>
Index Transform<T, Room>::walk_strided(const StridedSequences<const T>& from, const StridedSequences<T>& to,
                                       Index count, auto on_sweep) const {
  // In the buffers the sequences are neighbours, so that each stage has `count` times its usual columns.
  Index current = 0, next = buffer_size(count), rows = -1;
  const T* nowhere = nullptr;
  T* nowhere_out = nullptr;
  for (const Step& step : steps_) {
    const Stage& stage = step.stage;
    Index columns = count * stage.l;
    Legs<const T> in = inputs_by_columns(nowhere, stage, columns);
    Base in_base = Base::scratch;
    Index in_shift = in.reals(current);
    if (stage.first()) {
      in = {nowhere, from.element * stage.m, from.sequence, from.element};
      in_base = Base::from;
      in_shift = 0;
    }
    if (!stage.last()) {
      Sweep<T> sweep{step.arithmetic, columns, stage.m, in, outputs_by_columns(nowhere_out, stage, columns)};
      each_stretch(step, sweep, [&](Sweep<T>& part, Index from_shift, Index to_shift) {
        on_sweep(part, in_base, in_shift + part.from.reals(from_shift), Base::scratch,
                 part.to.reals(next + to_shift));
      });
    } else {
      in.group = count;  // the last stage has no twiddles, so its columns may pass for groups
      Legs<T> out{nowhere_out, to.element * stage.l, to.sequence, to.element};
      // Where more legs than the cache can hold lie a page apart, the stage fills a buffer whose rows are
      // then copied out: the columns of 64 by 64 in double precision took 0.57 of the time so.
      bool aliased = to.element * stage.l * Index(sizeof(T)) % page_bytes == 0 &&
                     stage.radix > most_legs_a_page_apart && steps_.size() > 1;
      Sweep<T> sweep{step.arithmetic, count, stage.l, in, out};
      if (!aliased) {
        on_sweep(sweep, in_base, in_shift, Base::to, Index{0});
      } else {
        sweep.to = {nowhere_out, count * stage.l, 1, count};
        rows = next;
        on_sweep(sweep, in_base, in_shift, Base::scratch, sweep.to.reals(next));
      }
    }
    std::swap(current, next);
  }
  return rows;
}

// Not through `walk`, whose orders are those of one sequence: there a step has its stage's l columns, or by
// rows its groups side by side, and each place is the start of contiguous legs. Here the sequences lie side
// by side in the buffers, so that every step has `count` times its columns, and the first and last steps
// reach the caller's strided sequences, the last through a buffer where its legs would crowd a cache set.
// Every step is a sweep of its own, by columns and with its parts together; the butterflies see the same
// inputs, twiddles and factors as in `walk`, so the bits are the same.
template <Scalar T, Index Room>
void Transform<T, Room>::run(StridedSequences<const T> from, StridedSequences<T> to, Index count,
                             T* scratch) const {
  // Sequences whose elements are apart run faster side by side.
  if (runs_codelet(from.element, to.element)) {
    for (Index i = 0; i < count; ++i)
      codelet_.run(from.data + i * from.sequence, to.data + i * to.sequence, as_reals(scratch));
    return;
  }
  RealOf<T>* bases[] = {const_cast<RealOf<T>*>(as_reals(from.data)), as_reals(to.data), as_reals(scratch)};
  T* direct = scratch + direct_scratch_at(count);
  Index rows =
      walk_strided(from, to, count, [&](Sweep<T>& sweep, Base in, Index in_shift, Base out, Index out_shift) {
        sweep.from.data = reinterpret_cast<const T*>(bases[Index(in)] + in_shift);
        sweep.to.data = reinterpret_cast<T*>(bases[Index(out)] + out_shift);
        sweep.scratch = direct;
        sweep_(sweep);
      });
  if (rows < 0) return;
  const T* buffer = scratch + rows;
  for (Index e = 0; e < length_; ++e) {
    T* row = to.data + e * to.element;
    if (to.sequence == 1) {
      std::copy_n(buffer + e * count, count, row);
    } else {
      for (Index j = 0; j < count; ++j) row[j * to.sequence] = buffer[e * count + j];
    }
  }
}

template <Scalar T, Index Room>
bool Transform<T, Room>::list(StridedSequences<const T> from, StridedSequences<T> to, Index count,
                              ListedSweeps<T>& sweeps) const {
  sweeps.clear();
  if (runs_codelet(from.element, to.element)) return false;
  bool fits = true;
  Index rows = walk_strided(
      from, to, count, [&](const Sweep<T>& sweep, Base in, Index in_shift, Base out, Index out_shift) {
        fits = fits && sweeps.size() < most_listed_sweeps;
        if (!fits) return;
        sweeps.add([&] {
          ListedSweep<T> listed{sweep, in_shift, out_shift, in, out, {}};
          listed.parts = with_unfused_isa([&]<class Isa>(Isa) { return sweep_parts<T, Isa>(listed.sweep); });
          return listed;
        });
      });
  if (!fits || rows >= 0) sweeps.clear();
  return !sweeps.empty();
}

template class Transform<Complex32>;
template class Transform<Complex64>;
template class Transform<Complex32, few_stages>;
template class Transform<Complex64, few_stages>;

}  // namespace vorn::fft
