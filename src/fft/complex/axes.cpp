#include "fft/complex/axes.h"

#include <bit>
#include <variant>

#include "fft/transposes.h"
#include "frame/isa.h"
#include "frame/threads.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

/// Scratch of up to `stack_scratch_bytes` lies on the stack. The blocks of composite factors take 64 KB of
/// stack below it, and a thread of 128 KB has room for little more.
constexpr Index stack_bytes = stack_scratch_bytes;
/// Sequences that run together take this much from each row, unless their buffer would outgrow its limit.
constexpr Index batch_row_bytes = 256;
/// Twice as much where the rows lie a multiple of a page apart, so that each falls in the same few sets of
/// every cache: the columns of 256 by 256 in double precision and 512 by 512 in single then took 0.75-0.8 of
/// the time. Elsewhere it gained nothing.
constexpr Index aligned_batch_row_bytes = 512;
constexpr Index batch_buffer_bytes = 262144;
/// Shorter sequences run together even when they are contiguous, and more of them.
constexpr Index shortest_lone_sequence = 40;
constexpr Index short_batch_row_bytes = 512;
/// Double sequences of this many bytes or more whose elements lie apart are copied together, so many as fill
/// `gathered_bytes`, for their codelet to run on there: 128 and 256 points gained 2-8%. Side by side, stage
/// by stage, the others ran as fast or faster: single 256 alike, single 128 a third faster, and 32 to 80
/// points faster still. So did sequences that are neighbours, as the columns of a plane are: there the copies
/// took 1.1-1.8 times as long as the stages over 16 columns at once, which use every element of each cache
/// line that they fetch; 1.5 times as long at 256 by 256. Sequences with gaps between them gained up to 3
/// times.
constexpr Index shortest_gathered_bytes = 2048;
constexpr Index gathered_bytes = 16384;
/// Nor are the sequences of larger arrays, for which the copies are one more pass over memory: at 128 points
/// in a cube of 128 they ran 7-25% slower.
constexpr Index most_gathered_array_bytes = Index{1} << 20;

Index threads_for(Index elements) {
  return elements > elements_for_a_thread ? threads_for_work(elements, elements_for_a_thread) : 1;
}

/// A part of a listed sweep, placed on the arrays and scratch of a run.
template <Scalar T>
struct PlacedPart {
  void (*run)(const Sweep<T>& sweep, Range columns, Range groups);
  Sweep<T> sweep;
  Range columns, groups;
};

/// The transforms of all sequences along one axis, in batches of neighbours.
template <Scalar T>
class AxisPass {
 public:
  AxisPass(const Plan<T>& plan, Direction direction, RealOf<T> scale, const Arrays<T>& arrays, Index axis)
      : transform_(made(plan, direction, scale, arrays.axes[axis])),
        from_(arrays.from),
        to_(arrays.to),
        along_(arrays.axes[axis]),
        near_(arrays.axes[axis == 0 ? 1 : 0]),
        far_(arrays.axes[axis == 2 ? 1 : 2]) {
    if (near_.length == 1 || (far_.length > 1 && far_.to < near_.to)) std::swap(near_, far_);
    std::visit([](auto& transform) { transform.take_codelet_in_scratch(); }, transform_);
    contiguous_ = is_contiguous(along_);
    if (contiguous_) {
      set_scratch_size();
      return;
    }
    bool rows_on_pages =
        along_.from * Index(sizeof(T)) % page_bytes == 0 || along_.to * Index(sizeof(T)) % page_bytes == 0;
    Index bytes = along_.length < shortest_lone_sequence ? short_batch_row_bytes
                  : rows_on_pages                        ? aligned_batch_row_bytes
                                                         : batch_row_bytes;
    while (bytes > Index(cache_line_bytes) && bytes * along_.length > batch_buffer_bytes) bytes /= 2;
    width_ = min(near_.length, bytes / Index(sizeof(T)));
    gathered_ = !is_single<T> && along_.length * Index(sizeof(T)) >= shortest_gathered_bytes &&
                (near_.from > 1 || near_.to > 1) &&
                arrays.size() * Index(sizeof(T)) <= most_gathered_array_bytes &&
                with_transform([](const auto& transform) { return transform.runner() == Runner::codelet; });
    if (gathered_) width_ = min(width_, max(Index(4), gathered_bytes / (along_.length * Index(sizeof(T)))));
    set_scratch_size();
  }

  /// Lists the sweeps of its batches, which then run without walking the stages at each call.
  void list_sweeps() {
    if (contiguous_ || gathered_) return;
    with_transform([&](const auto& transform) {
      Index last = near_.length - (per_plane_ - 1) * width_;
      for (Index i = 0; i < 2; ++i) {
        Index count = i == 0 ? width_ : last;
        listed_ = transform.list({nullptr, along_.from, near_.from}, {nullptr, along_.to, near_.to}, count,
                                 sweeps_[i]);
        direct_[i] = transform.direct_scratch_at(count);
        if (!listed_) break;
      }
    });
  }

  /// Moves the pass to other arrays of the same shape.
  void place(const T* from, T* to) {
    from_ = from;
    to_ = to;
  }

  /// The parts that its last run ran, where it ran them placed on its arrays and `scratch`, on one thread;
  /// else none.
  std::span<const PlacedPart<T>> placed_parts(T* scratch) const {
    if (!listed_ || placed_.from != from_ || placed_.to != to_ || placed_.scratch != scratch) return {};
    return {placed_.parts.begin(), placed_.parts.end()};
  }

  Index batches() const { return far_.length * per_plane_; }
  Index scratch_size() const { return scratch_size_; }
  void take_sequences_singly() {
    width_ = 1;
    listed_ = false;
    set_scratch_size();
  }

  /// Each thread has `stride` elements of `scratch`.
  void run(Index threads, T* scratch, Index stride) const {
    Index count = batches();
    if (listed_ && (threads == 1 || count == 1)) return run_listed_batches(scratch);
    parallel(min(threads, count), [&](Team team) {
      with_transform([&](const auto& transform) {
        // The batches are counted along each plane without a division, which a small array would feel.
        auto [batch, end] = team.share(count);
        Index plane = batch < per_plane_ ? 0 : batch / per_plane_, at = batch - plane * per_plane_;
        for (; batch < end; ++batch) {
          run_batch(transform, at * width_, plane, scratch + team.rank() * stride);
          if (++at == per_plane_) at = 0, ++plane;
        }
      });
    });
  }

 private:
  static bool is_contiguous(const Axis& along) {
    return along.from == 1 && along.to == 1 && along.length >= shortest_lone_sequence;
  }

  /// A transform of few stages lists its sweeps once, which saves a walk through them for every sequence.
  using Few = Transform<T, few_stages>;
  using Many = Transform<T>;

  static std::variant<Few, Many> made(const Plan<T>& plan, Direction direction, RealOf<T> scale,
                                      const Axis& along) {
    if (is_contiguous(along) && Few::stages(plan) <= few_stages)
      return std::variant<Few, Many>(std::in_place_index<0>, plan, direction, scale);
    return std::variant<Few, Many>(std::in_place_index<1>, plan, direction, scale);
  }

  void set_scratch_size() {
    per_plane_ = ceil_div(near_.length, width_);
    scratch_size_ = with_transform([&](const auto& transform) {
      return contiguous_ ? transform.scratch_size()
             : gathered_ ? width_ * along_.length
                         : transform.scratch_size(width_);
    });
  }

  decltype(auto) with_transform(auto body) const {
    if (const Few* few = std::get_if<0>(&transform_)) return body(*few);
    return body(std::get<1>(transform_));
  }

  /// As `run` on one thread, by the listed sweeps. A call on the arrays and scratch of the last runs their
  /// parts as they were placed then.
  void run_listed_batches(T* scratch) const {
    if (placed_.from == from_ && placed_.to == to_ && placed_.scratch == scratch) {
      for (const PlacedPart<T>& placed : placed_.parts)
        placed.run(placed.sweep, placed.columns, placed.groups);
      return;
    }
    placed_.from = nullptr;
    placed_.parts.clear();
    bool fits = true;
    for (Index plane = 0; plane < far_.length; ++plane)
      for (Index at = 0; at < per_plane_; ++at) {
        Index last = at == per_plane_ - 1, sequence = at * width_;
        each_listed_part<T>(
            sweeps_[last], from_ + sequence * near_.from + plane * far_.from,
            to_ + sequence * near_.to + plane * far_.to, scratch, scratch + direct_[last],
            [&](const Sweep<T>& sweep, const SweepPart<T>& part) {
              part.run(sweep, part.columns, part.groups);
              fits = fits && placed_.parts.size() < most_placed_parts;
              if (fits)
                placed_.parts.add([&] { return PlacedPart<T>{part.run, sweep, part.columns, part.groups}; });
            });
      }
    if (fits) placed_.from = from_, placed_.to = to_, placed_.scratch = scratch;
  }

  void run_batch(const auto& transform, Index sequence, Index plane, T* scratch) const {
    const T* from = from_ + sequence * near_.from + plane * far_.from;
    T* to = to_ + sequence * near_.to + plane * far_.to;
    if (contiguous_) return transform.run(from, to, scratch, 1);
    if (gathered_) return run_gathered(transform, from, to, min(width_, near_.length - sequence), scratch);
    transform.run({from, along_.from, near_.from}, {to, along_.to, near_.to},
                  min(width_, near_.length - sequence), scratch);
  }

  /// Copies `count` sequences into `sequences` one after the other, runs the codelet on each there, and
  /// copies them out.
  [[gnu::noinline]] void run_gathered(const auto& transform, const T* from, T* to, Index count,
                                      T* sequences) const {
    Index n = along_.length;
    each_four(count, [&](Index j, auto four) {
      gather(four, sequences + j * n, n, from + j * near_.from, along_.from, near_.from);
    });
    for (Index j = 0; j < count; ++j) transform.run(sequences + j * n, sequences + j * n, nullptr, 1);
    each_four(count, [&](Index j, auto four) {
      scatter(four, to + j * near_.to, along_.to, near_.to, sequences + j * n, n);
    });
  }

  /// Calls `body(j, four)` for the sequences from j on, four at a time where `four` is true, else one.
  static void each_four(Index count, auto body) {
    Index j = 0;
    for (; j + 4 <= count; j += 4) body(j, std::true_type{});
    for (; j < count; ++j) body(j, std::false_type{});
  }

  /// Element i·element + t·sequence of `data` becomes element i of sequence t of `sequences`, for t below 1
  /// or 4; the sequences lie n apart.
  template <bool Four>
  static void gather(std::bool_constant<Four>, T* sequences, Index n, const T* data, Index element,
                     Index sequence) {
    for (Index i = 0; i < n; ++i, data += element) {
      sequences[i] = data[0];
      if constexpr (Four) {
        sequences[n + i] = data[sequence];
        sequences[2 * n + i] = data[2 * sequence];
        sequences[3 * n + i] = data[3 * sequence];
      }
    }
  }

  /// The reverse of `gather`.
  template <bool Four>
  static void scatter(std::bool_constant<Four>, T* data, Index element, Index sequence, const T* sequences,
                      Index n) {
    for (Index i = 0; i < n; ++i, data += element) {
      data[0] = sequences[i];
      if constexpr (Four) {
        data[sequence] = sequences[n + i];
        data[2 * sequence] = sequences[2 * n + i];
        data[3 * sequence] = sequences[3 * n + i];
      }
    }
  }

  std::variant<Few, Many> transform_;
  const T* from_;
  T* to_;
  Axis along_, near_, far_;
  bool contiguous_;
  bool gathered_ = false;
  Index width_ = 1;
  Index per_plane_ = 1;  ///< batches in each plane
  Index scratch_size_ = 0;
  /// The sweeps of a batch, and of the last of each plane, which may be narrower; where they are listed.
  bool listed_ = false;
  ListedSweeps<T> sweeps_[2];
  Index direct_[2] = {};

  /// The parts of the listed sweeps of a whole pass, placed on the arrays and scratch of its last run, where
  /// they are few; such a pass makes at most a few sweeps.
  static constexpr Index most_placed_parts = 8;
  struct Placed {
    const T* from = nullptr;
    T* to = nullptr;
    T* scratch = nullptr;
    ShortList<PlacedPart<T>, most_placed_parts> parts;
  };
  mutable Placed placed_;
};

/// The batches of a pass made for a single call from which listing its sweeps once costs less than walking
/// the stages for each batch: on random planes and cubes of 1 to 128 points a side, listing every pass made
/// such calls 0.82–0.87 of the speed of listing none, and listing from 4 batches on 0.97–1.00.
constexpr Index fewest_listed_batches = 8;

/// The passes of one call, with the scratch that they share. It is taken before anything is written.
template <Scalar T>
class Passes {
 public:
  explicit Passes(Index elements) : threads_(threads_for(elements)) {}

  Index threads() const { return threads_; }
  void add(const auto&... arguments) {
    passes_.add([&] { return AxisPass<T>(arguments...); });
  }

  /// Takes the scratch. Passes `kept` for later calls also list their sweeps, which those calls then run
  /// without walking the stages; so do those of a single call that make many batches.
  bool reserve(bool kept) {
    if (!try_reserve()) {
      threads_ = 1;
      whole_ = false;
      for (AxisPass<T>& pass : passes_) pass.take_sequences_singly();
      if (!try_reserve()) return false;
    }
    for (AxisPass<T>& pass : passes_)
      if (kept || pass.batches() >= fewest_listed_batches) pass.list_sweeps();
    return true;
  }
  /// Whether they run as they were made, not one sequence at a time for want of memory.
  bool whole() const { return whole_; }

  void run(Index i) const { passes_[i].run(threads_, scratch_.data(), stride_); }
  void place(Index i, const T* from, T* to) { passes_.begin()[i].place(from, to); }
  Index size() const { return passes_.size(); }

  /// Calls `add(part, i)` for each part that the last run of every pass i ran placed, in order, while it is
  /// true; false where it turned false or a pass ran otherwise.
  bool each_placed_part(auto add) const {
    if (threads_ != 1) return false;
    for (Index i = 0; i < passes_.size(); ++i) {
      std::span<const PlacedPart<T>> parts = passes_[i].placed_parts(scratch_.data());
      if (parts.empty()) return false;
      for (const PlacedPart<T>& part : parts)
        if (!add(part, i)) return false;
    }
    return true;
  }

 private:
  bool try_reserve() {
    Index largest = 0, batches = 0;
    for (const AxisPass<T>& pass : passes_) {
      largest = max(largest, pass.scratch_size());
      batches = max(batches, pass.batches());
    }
    stride_ = round_up(largest, cache_line<T>);
    return scratch_.reserve(Size(min(threads_, batches)) * stride_);
  }

  Index threads_;
  Index stride_ = 0;
  bool whole_ = true;
  ShortList<AxisPass<T>, 3> passes_;
  Workspace<T, stack_bytes> scratch_;
};

/// The passes of a call, on the heap: their transforms take some 16 KB each, too much for the stack of a
/// small thread above the blocks of composite factors. They are no scratch, so the workspace limit of the
/// tests leaves them be. Test it before use.
template <Scalar T>
class PassesOnHeap {
 public:
  explicit PassesOnHeap(Index elements) {
    if (void* memory = detail::wsalloc(sizeof(Passes<T>))) passes_ = new (memory) Passes<T>(elements);
  }
  PassesOnHeap(const PassesOnHeap&) = delete;
  PassesOnHeap& operator=(const PassesOnHeap&) = delete;
  ~PassesOnHeap() {
    if (passes_ == nullptr) return;
    passes_->~Passes<T>();
    detail::wsfree(passes_);
  }

  explicit operator bool() const { return passes_ != nullptr; }
  Passes<T>* operator->() const { return passes_; }

 private:
  Passes<T>* passes_ = nullptr;
};

/// The result with its own strides, as input and output of a later pass.
template <Scalar T>
Arrays<T> result_of(Arrays<T> arrays) {
  arrays.from = arrays.to;
  for (Axis& axis : arrays.axes) axis.from = axis.to;
  return arrays;
}

/// What fixes every choice of the passes of a call but the arrays themselves.
template <Scalar T>
struct CallShape {
  Direction direction;
  std::conditional_t<is_single<T>, std::uint32_t, std::uint64_t> scale;  ///< its bits
  Index scaled;
  std::array<Axis, 3> axes;
  bool in_place;
  bool reversing;  ///< in place with the dimensions reversed, through a work array
  Index threads;
  bool wide;
  /// The processor table's version when `wide` was chosen: while it stands, so does `wide`, and the repeated
  /// call asks no more.
  unsigned table_version;
  friend bool operator==(const CallShape&, const CallShape&) = default;

  /// Whether this is the shape of such a call: as `shape_of` gives, compared where the call's arrays lie,
  /// without a copy of them.
  bool is_of(Direction call_direction, RealOf<T> call_scale, Index call_scaled, const Arrays<T>& arrays,
             bool call_reversing) const {
    return direction == call_direction && scale == std::bit_cast<decltype(scale)>(call_scale) &&
           scaled == call_scaled && axes == arrays.axes && in_place == (arrays.from == arrays.to) &&
           reversing == call_reversing && threads == threads_for(arrays.size().value()) &&
           (table_version == processor_table_version() || wide == wide_vectors());
  }
};

/// The parts of every pass of a call, placed on its arrays: a call with the same shape and arrays repeats
/// them, and so runs what the passes would, without asking each pass where it runs. A call in place with its
/// dimensions reversed names its work array too, and reverses them between its last pass and the others.
template <Scalar T>
struct Replay {
  static constexpr Index most_parts = 8;
  const T* from = nullptr;  ///< null where there is none
  T* to = nullptr;
  T* work = nullptr;
  Index before_last = 0;  ///< the parts of the passes before the last
  ShortList<PlacedPart<T>, most_parts> parts;

  /// Notes the parts that `passes` ran last on these arrays, if they ran them all placed, and few.
  void note(const Passes<T>& passes, const T* call_from, T* call_to, T* call_work = nullptr) {
    from = nullptr;
    parts.clear();
    Index last = passes.size() - 1;
    before_last = 0;
    bool noted = passes.each_placed_part([&](const PlacedPart<T>& part, Index pass) {
      if (parts.size() == most_parts) return false;
      parts.add([&] { return part; });
      before_last += pass < last;
      return true;
    });
    if (!noted) return parts.clear();
    from = call_from;
    to = call_to;
    work = call_work;
  }
  bool is_on(const T* call_from, const T* call_to, const T* call_work = nullptr) const {
    return from == call_from && to == call_to && work == call_work;
  }
  void run(Range range) const {
    for (Index i = range.first; i < range.end; ++i)
      parts[i].run(parts[i].sweep, parts[i].columns, parts[i].groups);
  }
  void run() const { run({0, parts.size()}); }
};

}  // namespace

template <Scalar T>
struct MadePasses {
  MadePasses(const CallShape<T>& shape, Index elements) : shape(shape), passes(elements) {}
  CallShape<T> shape;
  Passes<T> passes;
  Replay<T> replay;
};

template <Scalar T>
void KeptPasses<T>::drop(MadePasses<T>*& made) {
  if (made == nullptr) return;
  made->~MadePasses<T>();
  detail::wsfree(made);
  made = nullptr;
}

namespace {

/// Adds the passes of a call that are not reversed, the first from the input and each later one in place on
/// the result.
template <Scalar T>
void add_passes(Passes<T>& passes, std::span<const Plan<T>> plans, Direction direction, RealOf<T> scale,
                Index scaled, const Arrays<T>& arrays) {
  for (Index axis = 0; axis < std::ssize(plans); ++axis)
    passes.add(plans[axis], direction, axis == scaled ? scale : 1, axis == 0 ? arrays : result_of(arrays),
               axis);
}

template <Scalar T>
CallShape<T> shape_of(Direction direction, RealOf<T> scale, Index scaled, const Arrays<T>& arrays,
                      bool reversing) {
  return {direction,
          std::bit_cast<decltype(CallShape<T>::scale)>(scale),
          scaled,
          arrays.axes,
          arrays.from == arrays.to,
          reversing,
          threads_for(arrays.size().value()),
          wide_vectors(),
          processor_table_version()};
}

/// The passes that `kept` holds for a call with these arguments, or those that `add` adds to passes made
/// anew and kept. Null, with none kept, if memory runs out.
template <Scalar T>
Passes<T>* kept_passes(Direction direction, RealOf<T> scale, Index scaled, const Arrays<T>& arrays,
                       bool reversing, KeptPasses<T>& kept, auto add) {
  MadePasses<T>*& made = kept.by_direction[direction == Direction::backward];
  if (made != nullptr && made->shape.is_of(direction, scale, scaled, arrays, reversing)) [[likely]]
    return &made->passes;
  CallShape<T> shape = shape_of(direction, scale, scaled, arrays, reversing);
  Index elements = arrays.size().value();
  KeptPasses<T>::drop(made);
  void* memory = detail::wsalloc(sizeof(MadePasses<T>));
  if (memory == nullptr) return nullptr;
  made = new (memory) MadePasses<T>(shape, elements);
  add(made->passes);
  if (!made->passes.reserve(true)) KeptPasses<T>::drop(made);
  return made ? &made->passes : nullptr;
}

/// Made one sequence at a time, the passes would serve later calls that have the memory as they serve this
/// one: they are not kept.
template <Scalar T>
void keep_if_whole(const Passes<T>& passes, KeptPasses<T>& kept, Direction direction) {
  if (!passes.whole()) KeptPasses<T>::drop(kept.by_direction[direction == Direction::backward]);
}

/// As `transform_axes` runs passes that it makes anew, with those that `kept` holds for the call's shape, or
/// makes and keeps them.
template <Scalar T>
[[gnu::noinline]] bool transform_kept(std::span<const Plan<T>> plans, Direction direction, RealOf<T> scale,
                                      Index scaled, const Arrays<T>& arrays, KeptPasses<T>& kept) {
  Index rank = std::ssize(plans);
  Passes<T>* passes = kept_passes(direction, scale, scaled, arrays, false, kept, [&](Passes<T>& made) {
    add_passes(made, plans, direction, scale, scaled, arrays);
  });
  if (passes == nullptr) return false;
  for (Index axis = 0; axis < rank; ++axis)
    passes->place(axis, axis == 0 ? arrays.from : arrays.to, arrays.to);
  for (Index axis = 0; axis < rank; ++axis) passes->run(axis);
  keep_if_whole(*passes, kept, direction);
  if (MadePasses<T>* made = kept.by_direction[direction == Direction::backward])
    made->replay.note(made->passes, arrays.from, arrays.to);
  return true;
}

/// One contiguous sequence, which may be so short that any further preparation would show.
template <Scalar T>
[[gnu::noinline]] bool transform_sequence(const Plan<T>& plan, Direction direction, RealOf<T> scale,
                                          const T* from, T* to) {
  Transform<T> transform(plan, direction, scale);
  return run_sequence(transform, from, to);
}

/// Copies a contiguous array of l by m by n to one of n by m by l. Only a square may stay where it is.
template <Scalar T>
void reverse_dimensions(Index threads, Index l, Index m, Index n, const T* from, T* to) {
  if (from == to) return trip<T>(threads, {to, n, n});
  parallel_shares(threads, m, [&](Range slabs) {
    for (Index j = slabs.first; j < slabs.end; ++j)
      trmp<T>(m == 1 ? threads : 1, {from + j * l, l, n, l * m}, {to + j * n, n, l, n * m});
  });
}

/// The passes of `transform_reversing`, the earlier ones from the input to `to_work`.
template <Scalar T>
void add_reversing_passes(Passes<T>& passes, std::span<const Plan<T>> plans, Direction direction,
                          RealOf<T> scale, const Arrays<T>& arrays, const Arrays<T>& to_work) {
  Index last = std::ssize(plans) - 1;
  for (Index axis = 0; axis < last; ++axis)
    passes.add(plans[axis], direction, RealOf<T>(1), axis == 0 ? to_work : result_of(to_work), axis);
  passes.add(plans[last], direction, scale, result_of(arrays), last);
}

/// In place, with the dimensions reversed. The earlier axes leave the data in a work array, from which it is
/// transposed back; the sequences of the last axis are then contiguous. A square needs no work array. The
/// passes of arrays small enough for one thread are kept in `kept`, where it is given.
template <Scalar T>
[[gnu::noinline]] bool transform_reversing(std::span<const Plan<T>> plans, Direction direction,
                                           RealOf<T> scale, const Arrays<T>& arrays, KeptPasses<T>* kept) {
  Index last = std::ssize(plans) - 1;
  Index l = plans[0].length, m = last == 2 ? plans[1].length : 1, n = plans[last].length;
  bool square = m == 1 && l == n;
  T* work = square ? nullptr : arrays.spare;
  Workspace<T, stack_bytes / 4> own_work;
  // A small square goes through a work array on the stack too: a copy back is quicker than the swaps of a
  // transpose in place.
  if (!work && (!square || arrays.size() * Index(sizeof(T)) <= stack_bytes / 4) &&
      own_work.reserve(arrays.size()))
    work = own_work.data();
  if (!work && square) work = arrays.to;
  if (!work) return false;

  Arrays<T> to_work{arrays.from, work, arrays.axes};
  for (Index i = 0, stride = 1; i <= last; stride *= plans[i++].length) to_work.axes[i].to = stride;
  auto run = [&](Passes<T>& passes) {
    for (Index axis = 0; axis < last; ++axis) passes.run(axis);
    reverse_dimensions(passes.threads(), l, m, n, work, arrays.to);
    passes.run(last);
  };
  if (kept && arrays.size() <= elements_for_a_thread) {
    MadePasses<T>* const& made = kept->by_direction[direction == Direction::backward];
    // The call that repeats the last of its direction on the same arrays and work array.
    if (made != nullptr && made->replay.is_on(arrays.from, arrays.to, work) &&
        made->shape.is_of(direction, scale, last, arrays, true)) {
      const Replay<T>& replay = made->replay;
      replay.run({0, replay.before_last});
      reverse_dimensions(1, l, m, n, work, arrays.to);
      replay.run({replay.before_last, replay.parts.size()});
      return true;
    }
    Passes<T>* passes = kept_passes(direction, scale, last, arrays, true, *kept, [&](Passes<T>& made) {
      add_reversing_passes(made, plans, direction, scale, arrays, to_work);
    });
    if (passes == nullptr) return false;
    for (Index axis = 0; axis < last; ++axis) passes->place(axis, axis == 0 ? arrays.from : work, work);
    passes->place(last, arrays.to, arrays.to);
    run(*passes);
    keep_if_whole(*passes, *kept, direction);
    if (made != nullptr && made->passes.threads() == 1)
      made->replay.note(made->passes, arrays.from, arrays.to, work);
    return true;
  }
  PassesOnHeap<T> passes(arrays.size().value());
  if (!passes) return false;
  add_reversing_passes(*passes.operator->(), plans, direction, scale, arrays, to_work);
  if (!passes->reserve(false)) return false;
  run(*passes.operator->());
  return true;
}

}  // namespace

template <Scalar T, Index Room>
bool run_sequence(const Transform<T, Room>& transform, const T* from, T* to) {
  if (transform.run_in_thread_scratch(from, to)) return true;
  Workspace<T, stack_bytes> scratch(transform.scratch_size());
  if (scratch) transform.run(from, to, scratch.data(), threads_for(transform.length()));
  return bool(scratch);
}

template <Scalar T>
bool transform_axes(std::span<const Plan<T>> plans, Direction direction, RealOf<T> scale, Index scaled,
                    const Arrays<T>& arrays, KeptPasses<T>* kept) {
  const Axis& first = arrays.axes[0];
  Index rank = std::ssize(plans);
  Size elements = arrays.size();
  if (elements == first.length && first.from == 1 && first.to == 1)
    return transform_sequence(plans[0], direction, scale, arrays.from, arrays.to);
  if (rank > 1 && arrays.reversed && arrays.from == arrays.to)
    return transform_reversing(plans, direction, scale, arrays, kept);

  // Larger arrays take threads, and scratch that is not worth keeping.
  if (kept && elements <= elements_for_a_thread)
    return transform_in_kept_passes(plans, direction, scale, scaled, arrays, *kept);
  PassesOnHeap<T> passes(elements.value());
  if (!passes) return false;
  add_passes(*passes.operator->(), plans, direction, scale, scaled, arrays);
  if (!passes->reserve(false)) return false;
  for (Index axis = 0; axis < rank; ++axis) passes->run(axis);
  return true;
}

template <Scalar T>
bool transform_in_kept_passes(std::span<const Plan<T>> plans, Direction direction, RealOf<T> scale,
                              Index scaled, const Arrays<T>& arrays, KeptPasses<T>& kept) {
  // The call that repeats the last of its direction on the same arrays runs their parts at once.
  const MadePasses<T>* last = kept.by_direction[direction == Direction::backward];
  if (last != nullptr && last->replay.is_on(arrays.from, arrays.to) &&
      last->shape.is_of(direction, scale, scaled, arrays, false)) [[likely]] {
    last->replay.run();
    return true;
  }
  return transform_kept(plans, direction, scale, scaled, arrays, kept);
}

VORN_INSTANTIATE_COMPLEX(transform_axes);
VORN_INSTANTIATE_COMPLEX(transform_in_kept_passes);
template struct KeptPasses<Complex32>;
template struct KeptPasses<Complex64>;
template bool run_sequence(const Transform<Complex32, few_stages>&, const Complex32*, Complex32*);
template bool run_sequence(const Transform<Complex64, few_stages>&, const Complex64*, Complex64*);

}  // namespace vorn::fft
