// Where an iteration leaves its rotations.
#pragma once

#include <span>

#include "lapack/eigen/rotation.h"

namespace vorn::lapack {

struct RecordedSweep : Sweep {
  Index first_slot;
};

/// Sweeps in the order in which they were made. Their rotations follow one another down the rows of `slots`,
/// which has a column for each track.
template <Scalar S>
class Batch {
 public:
  Batch() = default;
  Batch(Matrix<Rotation<S>> slots, std::span<RecordedSweep> records) : slots_(slots), records_(records) {}

  Index capacity() const { return slots_.rows(); }
  std::span<const RecordedSweep> sweeps() const { return records_.first(count_); }

  /// The entries that any of the sweeps touches.
  Range entries() const { return entries_; }

  Matrix<Rotation<S>> rotations(const RecordedSweep& sweep) const {
    return slots_(Range{sweep.first_slot, sweep.first_slot + sweep.rotations()}, all);
  }

  bool has_room(Sweep sweep) const {
    return count_ < std::ssize(records_) && slots_used_ + sweep.rotations() <= capacity();
  }

  Matrix<Rotation<S>> add(Sweep sweep) {
    entries_ = count_ == 0 ? sweep.entries : hull(entries_, sweep.entries);
    records_[count_] = {sweep, slots_used_};
    slots_used_ += sweep.rotations();
    return rotations(records_[count_++]);
  }

  void clear() { *this = {slots_, records_}; }

 private:
  Matrix<Rotation<S>> slots_;
  std::span<RecordedSweep> records_;
  Index count_ = 0, slots_used_ = 0;
  Range entries_;
};

/// Takes sweeps, and sees to it that they reach the vectors in order.
template <Scalar S>
class RotationSink {
 public:
  /// The slots for a sweep's rotations, a column for each track. Fill them before the next flush, which this
  /// call makes itself when the open batch is full.
  Matrix<Rotation<S>> record(Sweep sweep) {
    if (!open_.has_room(sweep)) flush();
    return open_.add(sweep);
  }

  const Batch<S>& open_batch() const { return open_; }

  /// Sends the open batch on its way, and opens an empty one.
  virtual void flush() = 0;

 protected:
  ~RotationSink() = default;

  Batch<S> open_;
};

}  // namespace vorn::lapack
