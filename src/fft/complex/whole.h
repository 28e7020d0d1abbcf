// Whole-transform codelets: every stage of a plan in one function, with the data in the order that suits each
// stage. They give the bits of the stages run one by one.
#pragma once

#include "fft/complex/sweep.h"

namespace vorn::fft {

/// What a codelet needs of one stage, besides its butterfly.
template <Scalar T>
struct WholeStage {
  T before = {1, 1}, after = {1, 1};
  /// The twiddles of the groups below `first_end`, and of the rest; null in the last stage.
  const RealOf<T>* twiddles = nullptr;
  TwiddleLayout layout{0, 0, 0};
  Index first_end = 0;
  const RealOf<T>* later_twiddles = nullptr;
  TwiddleLayout later_layout{0, 0, 0};

  /// Where the real part of the twiddle of output s in group k lies; the imaginary part follows it at
  /// `imaginary_of(k)`.
  const RealOf<T>* at(Index s, Index k) const {
    return k < first_end ? twiddles + layout.at(k) + (s - 1) * layout.output
                         : later_twiddles + later_layout.at(k - first_end) + (s - 1) * later_layout.output;
  }
  Index imaginary_of(Index k) const { return k < first_end ? layout.imaginary : later_layout.imaginary; }
};

/// The stages of a codelet, which it runs on one contiguous sequence from `from` to `to`, which may be
/// `from`. Its buffers lie on the stack: 4 reals for each point, and up to three pages.
template <Scalar T>
struct WholeStages;

template <Scalar T>
using WholeCodelet = void (*)(const WholeStages<T>& stages, const T* from, T* to);

inline constexpr Index most_whole_stages = 6;

template <Scalar T>
struct WholeStages {
  std::array<WholeStage<T>, most_whole_stages> stages;
};

/// The codelet of a plan whose stages have these radices and butterflies, or null.
template <Scalar T, class Isa>
WholeCodelet<T> whole_codelet(Index n, Algorithm algorithm, std::span<const Index> radices,
                              std::span<const Butterfly> butterflies);

/// A plan's codelet, if it has one, with what it needs of the stages.
template <Scalar T>
class Whole {
 public:
  /// Adds the next stage, as the transform runs it.
  void add(const Stage& stage, const Arithmetic<T>& arithmetic, const std::array<Stretch, 2>& stretches,
           const RealOf<T>* table);
  /// Looks for the codelet once every stage is added.
  void choose(const Plan<T>& plan);

  explicit operator bool() const { return codelet_ != nullptr; }
  void run(const T* from, T* to) const { codelet_(stages_, from, to); }
  /// Keeps to the stages one by one, as a test may ask.
  void forgo() { codelet_ = nullptr; }

 private:
  WholeCodelet<T> codelet_ = nullptr;
  Index count_ = 0;
  bool fits_ = true;
  WholeStages<T> stages_{};
  std::array<Index, most_whole_stages> radices_{};
  std::array<Butterfly, most_whole_stages> butterflies_{};
};

}  // namespace vorn::fft
