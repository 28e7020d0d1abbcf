// The stages sort themselves: each reads one array and writes another, and the last leaves natural order.
// The caller's arrays are interleaved. Between the passes of a sequence that fill whole vectors of columns
// the real and imaginary parts lie apart, whatever the layout of the twiddles.
#include "fft/complex/transform.h"

#include "fft/complex/algorithms.h"
#include "frame/alignment.h"
#include "frame/isa.h"
#include "frame/threads.h"

namespace vorn::fft {
namespace {

/// The elements of a block in which the stages of a composite factor meet.
constexpr Index block_size = 4096;
/// With fewer columns than this, they run one after the other over the whole sequence.
constexpr Index fewest_blocked_columns = 4;
/// Longer sequences keep the parts of each element together. Apart, each pass over memory reads and writes
/// twice as many streams, a power of two apart, and a double sequence of 2^20 took a quarter longer.
constexpr Index longest_split = Index{1} << 18;

template <Scalar T>
Arithmetic<T> arithmetic_of(const Stage& stage, const Plan<T>& plan, Direction direction, RealOf<T> scale) {
  const Recipe& recipe = plan.recipe;
  Method method =
      method_of(recipe.algorithm, stage, {is_single<T>, scale != 1, recipe.factors.size() % 2 == 1});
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
  for_each_stage<T>(length_, plan.recipe, [&](const Stage& stage) {
    steps_.add([&] {
      return Step{stage, arithmetic_of(stage, plan, direction, scale),
                  stretches<T>(plan.recipe.algorithm, stage)};
    });
    if (stage.direct) direct_size_ = max(direct_size_, direct_scratch<T>(stage.radix));
    whole_.add(stage, steps_.back().arithmetic, steps_.back().stretches, table_);
  });
  whole_.choose(plan);
  prepare_calls();
}

/// Lists the calls that `run` makes for one sequence, as it would choose them, if there is room for them and
/// no step is blocked. None of its choices depends on where the arrays are, or on whether they are the same.
template <Scalar T, Index Room>
void Transform<T, Room>::prepare_calls() {
  if (2 * steps_.size() > call_room) return;
  for (Index i = 0; i < steps_.size(); ++i)
    if (blocked_steps(i) > 1) return;
  bool to_scratch = !by_rows_ || steps_.size() % 2 == 0;
  bool may_split = !by_rows_ && steps_.size() > 2 && length_ <= longest_split;
  Index apart = 0,
        columns = may_split ? with_unfused_isa([]<class Isa>(Isa) { return split_columns<T, Isa>; }) : 0;
  Base from = Base::from;
  const T* nowhere = nullptr;
  T* nowhere_out = nullptr;
  for (Index i = 0; i < steps_.size(); ++i, to_scratch = !to_scratch) {
    const Step& step = steps_[i];
    const Stage& stage = step.stage;
    Base next = to_scratch && i + 1 < steps_.size() ? Base::scratch : Base::to;
    Legs<const T> in = inputs_by_rows(nowhere, stage);
    Legs<T> out = outputs_by_rows(nowhere_out, stage);
    if (!by_rows_) {
      Base after_next = !to_scratch && i + 2 < steps_.size() ? Base::scratch : Base::to;
      bool split = may_split && i + 1 < steps_.size() && splits(i, columns) && splits(i + 1, columns) &&
                   after_next != next;
      in = inputs_by_columns(nowhere, stage, stage.l);
      out = outputs_by_columns(nowhere_out, stage, stage.l);
      in.imaginary = apart;
      out.imaginary = apart = split ? length_ : 0;
    }
    // As `run_step` walks the stretches.
    Index from_shift = 0, to_shift = 0;
    for (const Stretch& stretch : step.stretches) {
      if (stretch.groups.empty()) continue;
      bool twiddled = !stage.last() && !(stage.direct && stretch.groups.first == 0);
      Index groups = stretch.groups.size();
      calls_.add([&] {
        Call call{{step.arithmetic, stage.l, groups, in, out, nullptr,
                   twiddled ? table_ + stretch.offset : nullptr, &stretch.layout},
                  from,
                  next,
                  from_shift,
                  to_shift,
                  {}};
        call.parts = with_unfused_isa([&]<class Isa>(Isa) { return sweep_parts<T, Isa>(call.sweep); });
        return call;
      });
      from_shift += groups * in.group * (in.imaginary == 0 ? 2 : 1);
      to_shift += groups * out.group * (out.imaginary == 0 ? 2 : 1);
    }
    from = next;
  }
}

template <Scalar T, Index Room>
Index Transform<T, Room>::stages(const Plan<T>& plan) {
  Index count = 0;
  for_each_stage<T>(plan.length, plan.recipe, [&](const Stage&) { ++count; });
  return count;
}

// Inlined, since a short transform is little more than the calls that run its steps.
template <Scalar T, Index Room>
[[gnu::always_inline]] inline void Transform<T, Room>::run_step(const Step& step, Sweep<T>&& sweep) const {
  for (const Stretch& stretch : step.stretches) {
    if (stretch.groups.empty()) continue;
    bool twiddled = !step.stage.last() && !(step.stage.direct && stretch.groups.first == 0);
    sweep.groups = stretch.groups.size();
    sweep.twiddles = twiddled ? table_ + stretch.offset : nullptr;
    sweep.layout = &stretch.layout;
    sweep_(sweep);
    sweep.from = sweep.from.shifted(sweep.groups * sweep.from.group);
    sweep.to = sweep.to.shifted(sweep.groups * sweep.to.group);
  }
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
void Transform<T, Room>::run(const T* from, T* to, T* scratch, Index threads) const {
  if (whole_) return whole_.run(from, to);
  if (!calls_.empty()) {
    T* bases[] = {const_cast<T*>(from), to, scratch};
    T* direct = scratch + buffer_size(1);
    for (const Call& call : calls_) {
      Sweep<T> sweep = call.sweep;
      sweep.from.data = reinterpret_cast<const T*>(as_reals(bases[Index(call.from)]) + call.from_shift);
      sweep.to.data = reinterpret_cast<T*>(as_reals(bases[Index(call.to)]) + call.to_shift);
      sweep.scratch = direct;
      for (const SweepPart<T>& part : call.parts)
        if (part.run) part.run(sweep, part.columns, part.groups);
    }
    return;
  }
  // By columns the last pass may run in place, and by rows the first; so no number of passes needs a copy.
  T* direct = scratch + buffer_size(1);
  bool to_scratch = !by_rows_ || steps_.size() % 2 == 0;
  // Between two steps that both split, the real parts of the sequence precede its imaginary parts; but not
  // where the second runs in place, as no butterfly could then write its outputs over its own inputs. The
  // first step has one column, so it takes three steps to split.
  bool may_split = !by_rows_ && steps_.size() > 2 && length_ <= longest_split;
  Index apart = 0,
        columns = may_split ? with_unfused_isa([]<class Isa>(Isa) { return split_columns<T, Isa>; }) : 0;
  for (Index i = 0, count; i < steps_.size(); i += count, to_scratch = !to_scratch) {
    count = blocked_steps(i);
    const Step& step = steps_[i];
    const Stage& stage = step.stage;
    T* next = to_scratch && i + count < steps_.size() ? scratch : to;
    if (count > 1) {
      run_blocked(std::span(steps_).subspan(i, count), from, next, threads);
    } else if (by_rows_) {
      run_step(step, {step.arithmetic, stage.l, stage.m, inputs_by_rows(from, stage),
                      outputs_by_rows(next, stage), direct});
    } else {
      T* after_next = !to_scratch && i + 2 < steps_.size() ? scratch : to;
      bool split = may_split && i + 1 < steps_.size() && splits(i, columns) && splits(i + 1, columns) &&
                   after_next != next;
      Legs<const T> in = inputs_by_columns(from, stage, stage.l);
      Legs<T> out = outputs_by_columns(next, stage, stage.l);
      in.imaginary = apart;
      out.imaginary = apart = split ? length_ : 0;
      run_step(step, {step.arithmetic, stage.l, stage.m, in, out, direct});
    }
    from = next;
  }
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

template <Scalar T, Index Room>
void Transform<T, Room>::run(Lines<const T> from, Lines<T> to, Index count, T* scratch) const {
  // Lines whose elements are apart run faster side by side.
  if (whole_ && from.element == 1 && to.element == 1) {
    for (Index i = 0; i < count; ++i) whole_.run(from.data + i * from.line, to.data + i * to.line);
    return;
  }
  // In the buffers the lines are neighbours, so that each stage has `count` times its usual columns.
  T *current = scratch, *next = scratch + buffer_size(count), *direct = next + buffer_size(count);
  for (const Step& step : steps_) {
    const Stage& stage = step.stage;
    Index columns = count * stage.l;
    Legs<const T> in = inputs_by_columns(current, stage, columns);
    if (stage.first()) in = {from.data, from.element * stage.m, from.line, from.element};
    if (!stage.last()) {
      run_step(step,
               {step.arithmetic, columns, stage.m, in, outputs_by_columns(next, stage, columns), direct});
    } else {
      in.group = count;  // the last stage has no twiddles, so its columns may pass for groups
      Legs<T> out{to.data, to.element * stage.l, to.line, to.element};
      sweep_({step.arithmetic, count, stage.l, in, out, direct});
    }
    std::swap(current, next);
  }
}

template class Transform<Complex32>;
template class Transform<Complex64>;
template class Transform<Complex32, few_stages>;
template class Transform<Complex64, few_stages>;

}  // namespace vorn::fft
