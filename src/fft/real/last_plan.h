// The plan that a thread read from COMM last, kept with its passes, for the calls that repeat it.
#pragma once

#include "fft/per_thread.h"
#include "fft/real/plan.h"
#include "frame/isa.h"

namespace vorn::fft::real {

/// A plan as MODE 1 reads it, with its passes made. It serves the calls with the same COMM and length, at the
/// same width of vectors, while the words of COMM that reading it looked at hold the same bits: those calls
/// would read the same plan, and pass its checks.
template <Real T, Direction D>
class LastPlan {
 public:
  /// Null if COMM holds no plan of n that this direction can run, or one too long to keep; the caller then
  /// reads COMM as usual, and reports what is wrong.
  const LastPlan* find(Index n, T* comm) {
    auto place = reinterpret_cast<std::uintptr_t>(comm);
    if (key_.matches(n, place, 0, D, wide_vectors()) && words_.unchanged(comm)) return this;
    return remake(n, comm);
  }

  /// Transforms x in place with the work area of one sequence.
  void run(T* x) const { passes_->run(x, work_); }

 private:
  [[gnu::noinline]] const LastPlan* remake(Index n, T* comm);

  CallKey key_;
  T* work_ = nullptr;
  PlanWords<T> words_;
  std::optional<Passes<T, D, kept_passes>> passes_;  // which can be made at compile time, empty
};

/// The last plan of this thread, for one family.
template <Real T, Direction D>
LastPlan<T, D>& last_plan() {
  return per_thread<LastPlan<T, D>>();
}

}  // namespace vorn::fft::real
