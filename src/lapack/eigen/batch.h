// Rotations that reach their vectors in batches. One thread runs the iteration and records a batch while the
// others apply the batch before it; they draw strips of vectors from a counter, and the first joins them when
// its batch is full. Each batch costs one barrier.
#pragma once

#include "frame/alignment.h"
#include "frame/threads.h"
#include "frame/workspace.h"
#include "lapack/eigen/sink.h"

namespace vorn::lapack {

/// What the vectors are known to be at first.
enum class Start { anything, identity };

template <Scalar T, Scalar S = RealOf<T>>
class BatchedRotations final : RotationSink<S> {
 public:
  /// For vectors of n entries. A batch has room for at least n sweeps and 2n rotations.
  /// With `Start::identity` there is one target, which is square.
  BatchedRotations(Index n, std::span<const Vectors<T>> targets, Start start = Start::anything);

  /// False if not even the smallest batch could be had.
  explicit operator bool() const { return ready_; }

  /// Calls `iterate(sink)` once. On return every rotation that it recorded has been applied.
  void run(const auto& iterate) {
    parallel(threads_, [&](Team team) {
      if (!team.leads()) return follow(team);
      leader_ = team;
      iterate(static_cast<RotationSink<S>&>(*this));
      finish();
    });
  }

 private:
  /// A batch that has been handed to the team.
  struct Handover {
    Batch<S> batch;
    std::atomic<Index> next_strip = 0;
    bool last = false;
  };

  bool reserve_batches();
  void flush() override;
  void finish();
  void follow(Team team);
  void apply(Handover& handover, Team team);

  /// The most that a problem of order 32 asks for, so that it takes nothing from the heap.
  static constexpr Index stack_slot_bytes = stack_scratch_bytes,
                         stack_panel_bytes = rotation_panel_stack_bytes;

  Index n_;
  std::span<const Vectors<T>> targets_;
  Index strips_ = 0, threads_ = 1, records_per_batch_ = 0;
  bool ready_ = false;
  Workspace<Rotation<S>, stack_slot_bytes> slots_;
  Workspace<RecordedSweep> records_;
  Workspace<Range> supports_;               ///< one for each strip
  Workspace<T, stack_panel_bytes> panels_;  ///< one for each thread
  Handover handovers_[2];
  Index filling_ = 0;  ///< the handover whose memory the open batch uses
  Team leader_;
};

}  // namespace vorn::lapack
