// The transforms of one contiguous sequence, and the last of them that each thread made, which serves the
// calls that repeat it.
#pragma once

#include <bit>
#include <optional>

#include "fft/complex/comm.h"
#include "fft/complex/transform.h"
#include "fft/per_thread.h"
#include "frame/isa.h"
#include "frame/simd.h"

namespace vorn::fft {

/// The transform of one sequence that a thread made last, for the calls that repeat it with the same plan, at
/// the same place, in the same direction and with the same scale. The plan counts as the same while the words
/// of COMM that it is read from are: the algorithm number, the count of factors and the factors.
template <Scalar T>
class LastSequence {
 public:
  using R = RealOf<T>;

  /// Null unless the call repeats the last.
  VORN_INLINE const Transform<T, few_stages>* find(R* comm, Index n, Direction direction, R scale) const {
    auto place = reinterpret_cast<std::uintptr_t>(comm);
    if (((n ^ key_.length) | (bits(scale) ^ key_.scale) | (place ^ key_.place)) != 0 ||
        ((direction == key_.direction) & (wide_vectors() == key_.wide)) == 0)
      return nullptr;
    // Only a length whose plan was read from COMM gets here, so COMM holds one, and its list is this long.
    const R* list = comm + list_offset_;
    if (((bits(comm[0]) ^ key_.algorithm) | (bits(list[0]) ^ key_.count)) != 0) return nullptr;
    for (Index i = 0; i < count_; ++i)
      if (bits(list[i + 1]) != factors_[i]) return nullptr;
    return &*transform_;
  }

  /// Reads the plan of n from COMM and makes its transform. Null if COMM holds no plan of n, or one with too
  /// many stages to be kept.
  const Transform<T, few_stages>* remake(R* comm, Index n, Direction direction, R scale);

 private:
  using Bits = std::conditional_t<is_single<T>, std::uint32_t, std::uint64_t>;
  static Bits bits(R x) { return std::bit_cast<Bits>(x); }

  /// The call that the transform was made for; a length of 0 matches none. The place of COMM, with the
  /// length, fixes that of the table.
  struct Key {
    Index length;
    Bits scale;
    std::uintptr_t place;
    Direction direction;
    bool wide;              ///< vectors, which choose the kernels
    Bits algorithm, count;  ///< as COMM holds them
  };

  Key key_{};
  Index list_offset_ = 0;  ///< from COMM to its list of factors
  Index count_ = 0;
  Bits factors_[few_stages] = {};
  std::optional<Transform<T, few_stages>> transform_;
};

/// A thread keeps the last sequence of one precision only; a call in the other starts afresh.
using LastSequences = PerThread<LastSequence<Complex32>, LastSequence<Complex64>>;

template <Scalar T>
VORN_INLINE LastSequence<T>& last_sequence() {
  return LastSequences::take<LastSequence<T>>();
}

/// Transforms one contiguous sequence of a short length with a MODE of ±1 or ±2; else false, with nothing
/// written. Its plan is in the code.
template <Scalar T>
[[nodiscard]] bool serve_short(Index mode, RealOf<T> scale, Index n, const T* from, T* to);

/// Transforms one contiguous sequence of another length with a MODE of ±1, whose plan is read from COMM,
/// which holds one; else false, with nothing written. For the calls that `last_sequence` does not serve: the
/// transform that it makes becomes the thread's last.
template <Scalar T>
[[nodiscard]] bool serve_sequence(Index mode, RealOf<T> scale, Index n, const T* from, T* to,
                                  RealOf<T>* comm);

}  // namespace vorn::fft
