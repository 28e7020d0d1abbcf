// The transform of one contiguous sequence that a thread made last, which serves the calls that repeat it.
#pragma once

#include <bit>
#include <optional>

#include "fft/complex/axes.h"
#include "fft/complex/comm.h"
#include "fft/per_thread.h"
#include "frame/alignment.h"
#include "frame/isa.h"
#include "frame/simd.h"

namespace vorn::fft {

/// A plan of one sequence as MODE ±1 reads it, made into a transform. It serves the calls of its key while
/// the words of COMM that reading the plan looked at hold the same bits: those calls would read the same
/// plan.
template <Scalar T>
class LastSequence {
 public:
  using R = RealOf<T>;

  /// Null if COMM holds no plan of n, or one with too many stages to keep; the caller then reads COMM as
  /// usual.
  VORN_INLINE const LastSequence* find(R* comm, Index n, Direction direction, R scale) {
    if (key_.matches(n, reinterpret_cast<std::uintptr_t>(comm), bits(scale), direction, wide_vectors()) &&
        words_.unchanged(comm))
      return this;
    return remake(comm, n, direction, scale);
  }

  /// Transforms one sequence; `to` may be `from`. False, with nothing written, if memory runs out.
  [[nodiscard]] VORN_INLINE bool run(const T* from, T* to) const {
    if (transform_->runner() != Runner::codelet) [[unlikely]]
      return run_stages(*transform_, from, to);
    transform_->run(from, to, nullptr, 1);
    return true;
  }

 private:
  using Bits = std::conditional_t<is_single<T>, std::uint32_t, std::uint64_t>;
  static Bits bits(R x) { return std::bit_cast<Bits>(x); }
  static constexpr Index stack_scratch = stack_scratch_bytes / Index(sizeof(T));

  [[gnu::noinline]] const LastSequence* remake(R* comm, Index n, Direction direction, R scale);
  [[gnu::noinline]] static bool run_stages(const Transform<T, few_stages>& transform, const T* from, T* to);

  CallKey key_;
  SequenceWords<R> words_;
  std::optional<Transform<T, few_stages>> transform_;
};

template <Scalar T>
VORN_INLINE LastSequence<T>& last_sequence() {
  return per_thread<LastSequence<T>>();
}

}  // namespace vorn::fft
