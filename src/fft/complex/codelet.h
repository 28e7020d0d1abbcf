// Codelets: every stage of a plan in one function, with the data in the order that suits each
// stage. They give the bits of the stages run one by one.
#pragma once

#include "fft/complex/algorithms.h"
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

/// The factors of the inputs and the outputs of a codelet's last stage, which hold the scale of a run.
template <Scalar T>
struct EndStage {
  T before{1, 1}, after{1, 1};
};

/// The most stack that a codelet's buffers take; a larger codelet takes them from its caller.
inline constexpr Index most_codelet_stack_bytes = stack_scratch_bytes;

/// Runs the stages on one contiguous sequence from `from` to `to`, which may be `from`, the last with the
/// factors of `end` in place of those in `stages`. Its buffers, 4 reals for each point and up to three
/// pages, lie on the stack, or in `buffers` where they would take more than `most_codelet_stack_bytes`.
template <Scalar T>
using CodeletFunction = void (*)(const CodeletStages<T>& stages, const EndStage<T>& end, const T* from, T* to,
                                 RealOf<T>* buffers);

/// A codelet, and the reals that its caller gives it for its buffers, or 0 where they lie on the stack; and
/// the same codelet for the factors of a scale of 1 and of any other.
template <Scalar T>
struct FoundCodelet {
  CodeletFunction<T> function = nullptr;
  Index buffer_reals = 0;
  CodeletFunction<T> unit = nullptr, scaled = nullptr;
};

/// The factors that a codelet multiplies by: those of the inputs of its first stage, and of the inputs and
/// outputs of its last. The other stages have none.
struct EndFactors {
  FactorKind first_before = FactorKind::one, last_before = FactorKind::one, last_after = FactorKind::one;
  friend constexpr bool operator==(EndFactors, EndFactors) = default;
};

/// The factors that plans have: forward, backward, and either scaled on the inputs or the outputs of the last
/// stage; the last multiplies by any, and serves every other.
inline constexpr EndFactors usual_end_factors[] = {
    {},
    {FactorKind::one, FactorKind::one, FactorKind::any},
    {FactorKind::one, FactorKind::any, FactorKind::one},
    {FactorKind::conjugate, FactorKind::one, FactorKind::conjugate},
    {FactorKind::conjugate, FactorKind::one, FactorKind::any},
    {FactorKind::conjugate, FactorKind::any, FactorKind::conjugate},
    {FactorKind::any, FactorKind::any, FactorKind::any},
};

/// A plan as a codelet knows it: the radix, butterfly and table offset of each stage, and its factors.
struct CodeletShape {
  Index n;
  Algorithm algorithm;
  std::span<const Index> radices, offsets;
  std::span<const Butterfly> butterflies;
  EndFactors factors;
};

/// The factors of a plan's codelet at a scale of 1 and at any other.
struct ScaleFactors {
  EndFactors unit, scaled;
};

/// The codelet of a plan whose stages have these radices and butterflies, or null, with those of `scales`.
/// Copies into `stages`, from its table, the twiddles that the codelet takes in an order of its own.
template <Scalar T, class Isa>
FoundCodelet<T> find_codelet(const CodeletShape& shape, ScaleFactors scales, CodeletStages<T>& stages);

/// A plan's codelet, if it has one, with what it needs of the stages.
template <Scalar T>
class Codelet {
 public:
  /// Adds the next stage, as the transform runs it.
  void add(const Stage& stage, const Arithmetic<T>& arithmetic, const std::array<Stretch, 2>& stretches,
           const RealOf<T>* table);
  /// Looks for the codelet once every stage is added. Where the stages are the same whatever the scale
  /// (`scale_free`), `unscaled` has the factors of the last stage at a scale of 1, which the scale multiplies
  /// at `place`.
  void choose(const Plan<T>& plan, bool scale_free, EndStage<T> unscaled, Scaled place);

  explicit operator bool() const { return function_ != nullptr; }
  /// The reals that `run` takes in `buffers`, or 0.
  Index buffer_reals() const { return buffer_reals_; }
  /// With the scale of the transform.
  void run(const T* from, T* to, RealOf<T>* buffers = nullptr) const {
    function_(stages_, end_, from, to, buffers);
  }
  /// With any scale, where the stages of the plan are the same whatever the scale (`any_scale`). The last
  /// stage multiplies by it where the transform made for it would, so the bits are the same.
  void run(RealOf<T> scale, const T* from, T* to, RealOf<T>* buffers = nullptr) const {
    EndStage<T> end = unscaled_;
    (place_ == Scaled::inputs ? end.before : end.after) *= scale;
    (scale == 1 ? unit_ : scaled_)(stages_, end, from, to, buffers);
  }
  bool any_scale() const { return scaled_ != nullptr; }

 private:
  CodeletFunction<T> function_ = nullptr;
  CodeletFunction<T> unit_ = nullptr, scaled_ = nullptr;  ///< for a scale of 1, and for any other
  EndStage<T> end_, unscaled_;
  Scaled place_ = Scaled::outputs;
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
