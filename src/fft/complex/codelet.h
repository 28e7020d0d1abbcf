// Codelets: every stage of a plan in one function, with the data in the order that suits each
// stage. They give the bits of the stages run one by one.
#pragma once

#include "fft/complex/factor.h"
#include "fft/complex/sweep.h"
#include "frame/alignment.h"

namespace vorn::fft {

inline constexpr Index most_codelet_stages = 6;

/// Room for the twiddles of the stages by groups of a codelet whose groups lie in the order of `split`,
/// copied once per plan in that order: those of single 256 and of double 256 fill it.
template <Scalar T>
inline constexpr Index lane_twiddle_room = is_single<T> ? 448 : 384;

/// What a codelet needs of a plan besides its shape: the table, whose layouts it knows, and the factors of
/// each stage, which it multiplies by only where its plan says they are not 1.
template <Scalar T>
struct CodeletStages {
  const RealOf<T>* table = nullptr;
  std::array<T, most_codelet_stages> before{}, after{};
  std::array<RealOf<T>, lane_twiddle_room<T>> lane_twiddles;  ///< written where a codelet takes them
};

/// The most stack that a codelet's buffers take; a larger codelet takes them from its caller.
inline constexpr Index most_codelet_stack_bytes = stack_scratch_bytes;

/// Runs the stages on one contiguous sequence from `from` to `to`, which may be `from`. Its buffers, 4 reals
/// for each point and up to three pages, lie on the stack, or in `buffers` where they would take more than
/// `most_codelet_stack_bytes`.
template <Scalar T>
using CodeletFunction = void (*)(const CodeletStages<T>& stages, const T* from, T* to, RealOf<T>* buffers);

/// A codelet, and the reals that its caller gives it for its buffers, or 0 where they lie on the stack.
template <Scalar T>
struct FoundCodelet {
  CodeletFunction<T> function = nullptr;
  Index buffer_reals = 0;
};

/// The factors that a codelet multiplies by: those of the inputs of its first stage, and of the inputs and
/// outputs of its last. The other stages have none.
struct EndFactors {
  FactorKind first_before = FactorKind::one, last_before = FactorKind::one, last_after = FactorKind::one;
  friend constexpr bool operator==(EndFactors, EndFactors) = default;
};

/// A plan as a codelet knows it: the radix, butterfly and table offset of each stage, and its factors.
struct CodeletShape {
  Index n;
  Algorithm algorithm;
  std::span<const Index> radices, offsets;
  std::span<const Butterfly> butterflies;
  EndFactors factors;
};

/// The codelet of a plan whose stages have these radices and butterflies, or null. Copies into `stages`,
/// from its table, the twiddles that the codelet takes in an order of its own.
template <Scalar T, class Isa>
FoundCodelet<T> find_codelet(const CodeletShape& shape, CodeletStages<T>& stages);

/// A plan's codelet, if it has one, with what it needs of the stages.
template <Scalar T>
class Codelet {
 public:
  /// Adds the next stage, as the transform runs it.
  void add(const Stage& stage, const Arithmetic<T>& arithmetic, const std::array<Stretch, 2>& stretches,
           const RealOf<T>* table);
  /// Looks for the codelet once every stage is added.
  void choose(const Plan<T>& plan);

  explicit operator bool() const { return function_ != nullptr; }
  /// The reals that `run` takes in `buffers`, or 0.
  Index buffer_reals() const { return buffer_reals_; }
  void run(const T* from, T* to, RealOf<T>* buffers = nullptr) const {
    function_(stages_, from, to, buffers);
  }

 private:
  CodeletFunction<T> function_ = nullptr;
  Index buffer_reals_ = 0;
  Index count_ = 0;
  bool fits_ = true;
  /// Not cleared: a plan made for one call would pay for the room of the copied twiddles.
  CodeletStages<T> stages_;
  std::array<Index, most_codelet_stages> radices_{}, offsets_{};
  std::array<Butterfly, most_codelet_stages> butterflies_{};
  bool middle_plain_ = true;
};

}  // namespace vorn::fft
