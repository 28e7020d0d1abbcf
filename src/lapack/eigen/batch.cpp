#include "lapack/eigen/batch.h"

#include "frame/checked.h"
#include "lapack/eigen/apply.h"

namespace vorn::lapack {
namespace {

/// The sweeps over the whole matrix that a batch holds: the most, and the fewest when memory is short.
constexpr Index most_sweeps = 64, fewest_sweeps = 2;

/// Short vectors still take a batch of this many rotations and sweeps, which the stack holds: a batch's fixed
/// cost is then shared by many sweeps of a few rotations.
constexpr Index fewest_slots = 256, fewest_records = 32;

/// An iteration makes about n² rotations. A thread is worth starting for this many, counted in every vector.
constexpr Index rotations_for_a_thread = 1 << 20;

template <Scalar T>
Index strips_of(const Vectors<T>& vectors) {
  return ceil_div(vectors.count(), strip_width<T>);
}

}  // namespace

template <Scalar T, Scalar S>
BatchedRotations<T, S>::BatchedRotations(Index n, std::span<const Vectors<T>> targets, Start start)
    : n_(n), targets_(targets) {
  for (const Vectors<T>& vectors : targets) strips_ += strips_of(vectors);
  // Counted without wrapping: work past 2^62 asks for every thread, as far less does.
  const Size panel = Size(n) * strip_width<T>;
  const Index work = min((Size(strips_) * panel).value(), Index{1} << 62);
  const Index grain = n >= rotations_for_a_thread ? 1 : ceil_div(rotations_for_a_thread, n);
  threads_ = min(strips_ + 1, threads_for_work(work, grain));
  threads_ = max(1, threads_);
  while (!panels_.reserve(Size(threads_) * panel) && threads_ > 1) --threads_;
  records_per_batch_ = max(n, fewest_records);
  ready_ = panels_ && supports_.reserve(strips_) && records_.reserve(Size(records_per_batch_) * 2) &&
           reserve_batches();
  if (!ready_) return;

  std::fill_n(supports_.data(), strips_, Range{0, n});
  if (start == Start::identity)
    for (auto [strip, rest] : blocks(n, strip_width<T>)) supports_[strip.first / strip_width<T>] = strip;
}

template <Scalar T, Scalar S>
bool BatchedRotations<T, S>::reserve_batches() {
  Index tracks = 1;
  for (const Vectors<T>& vectors : targets_) tracks = max(tracks, vectors.track + 1);
  const Index first_sweeps = std::clamp(max(n_ / 4, fewest_slots / max(n_, 1)), fewest_sweeps, most_sweeps);
  for (Index sweeps = first_sweeps; sweeps >= fewest_sweeps; sweeps /= 2) {
    if (!slots_.reserve(Size(2) * tracks * sweeps * n_)) continue;
    const Index capacity = sweeps * n_;
    for (Index half : {0, 1})
      handovers_[half].batch = {{&slots_[half * tracks * capacity], capacity, tracks},
                                {&records_[half * records_per_batch_], std::size_t(records_per_batch_)}};
    this->open_ = handovers_[filling_].batch;
    return true;
  }
  return false;
}

// Past the barrier nobody reads the previous batch any more, so its memory becomes the open batch.
template <Scalar T, Scalar S>
void BatchedRotations<T, S>::flush() {
  Handover &full = handovers_[filling_], &previous = handovers_[1 - filling_];
  full.batch = this->open_;
  full.next_strip = 0;
  apply(previous, leader_);
  leader_.barrier();
  filling_ = 1 - filling_;
  this->open_ = previous.batch;
  this->open_.clear();
}

template <Scalar T, Scalar S>
void BatchedRotations<T, S>::finish() {
  Handover& last = handovers_[filling_];
  last.last = true;
  flush();
  apply(last, leader_);
}

template <Scalar T, Scalar S>
void BatchedRotations<T, S>::follow(Team team) {
  for (Index half = 0;; half = 1 - half) {
    team.barrier();
    apply(handovers_[half], team);
    if (handovers_[half].last) return;
  }
}

template <Scalar T, Scalar S>
void BatchedRotations<T, S>::apply(Handover& handover, Team team) {
  if (handover.batch.sweeps().empty()) return;
  T* panel = &panels_[team.rank() * n_ * strip_width<T>];
  for (Index strip; (strip = handover.next_strip++) < strips_;) {
    auto vectors = targets_.begin();
    Index place = strip;
    for (; place >= strips_of(*vectors); ++vectors) place -= strips_of(*vectors);
    Range some = nth_block({0, vectors->count()}, strip_width<T>, place);
    apply_batch(handover.batch, (*vectors)(some), supports_[strip], panel);
  }
}

template class BatchedRotations<float>;
template class BatchedRotations<double>;
template class BatchedRotations<Complex32>;
template class BatchedRotations<Complex64>;
template class BatchedRotations<Complex32, Complex32>;
template class BatchedRotations<Complex64, Complex64>;

}  // namespace vorn::lapack
