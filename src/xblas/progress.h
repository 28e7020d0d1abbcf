// Whether refinement still gains anything, by one measure of its corrections.
#pragma once

#include "frame/scalar.h"

namespace vorn::xblas {

template <Real R>
class Progress {
 public:
  enum class State {
    unstable,     ///< the changes are too large to say anything about the error
    progressing,  ///< each correction is a fraction of the one before
    converged,    ///< for good
    stalled,      ///< the corrections no longer shrink, even with a solution of doubled length
  };

  /// The normwise measure. `slowest` is the largest ratio of successive corrections that counts as progress.
  explicit Progress(R slowest) : state_(State::progressing), slowest_(slowest), stable_up_to_(infinity) {}

  /// The componentwise measure, which means something only for changes up to a limit.
  Progress(R slowest, R stable_up_to)
      : state_(State::unstable), slowest_(slowest), stable_up_to_(stable_up_to) {}

  State state() const { return state_; }

  /// The sum of the geometric series that bounds the corrections still to come.
  R error_bound() const { return change_ / (1 - worst_ratio_); }

  /// Takes in a correction by its size, and by its `change`: that size relative to the solution.
  /// Returns whether progress is too slow for a solution that is not yet `doubled` in length.
  bool observe(R size, R change, bool doubled) {
    const R ratio = size / previous_size_;
    previous_size_ = size;
    if (state_ == State::unstable && change <= stable_up_to_) state_ = State::progressing;
    if (state_ == State::stalled && ratio <= slowest_) state_ = State::progressing;
    if (state_ != State::progressing) return false;

    change_ = change;
    if (change <= unit_roundoff<R>) {
      state_ = State::converged;
    } else if (change > stable_up_to_) {
      state_ = State::unstable;
      change_ = infinity;
      worst_ratio_ = 0;
    } else if (ratio > slowest_) {
      if (!doubled) return true;
      state_ = State::stalled;
    } else {
      worst_ratio_ = std::max(worst_ratio_, ratio);
    }
    return false;
  }

 private:
  static constexpr R infinity = std::numeric_limits<R>::infinity();

  State state_;
  R slowest_, stable_up_to_;
  R previous_size_ = infinity;
  R change_ = infinity;
  R worst_ratio_ = 0;
};

}  // namespace vorn::xblas
