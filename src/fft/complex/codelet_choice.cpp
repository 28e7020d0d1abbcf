// What a transform tells its codelet of each stage, and the choice of the codelet.
#include "fft/complex/codelet.h"
#include "fft/complex/short_passes.h"
#include "frame/isa.h"

namespace vorn::fft {

// Stages must come in the order they run, since `count_` picks the slot of each. One stage that
// does not fit clears `fits_` for good: later calls return at once, and `choose` then leaves
// `function_` null.
template <Scalar T>
void Codelet<T>::add(const Stage& stage, const Arithmetic<T>& arithmetic,
                     const std::array<Stretch, 2>& stretches, const RealOf<T>* table) {
  // The test of `count_` keeps the writes below inside their arrays: a seventh stage ends the
  // search.
  fits_ = fits_ && count_ < most_codelet_stages && !stage.direct && stretches[0].groups.first == 0;
  if (!fits_) return;
  stages_.table = table;
  stages_.before[count_] = arithmetic.before;
  stages_.after[count_] = arithmetic.after;
  if (!stage.first() && !stage.last())
    middle_plain_ = middle_plain_ && arithmetic.before == T{1, 1} && arithmetic.after == T{1, 1};
  radices_[count_] = stage.radix;
  offsets_[count_] = stage.offset;
  butterflies_[count_] = arithmetic.butterfly;
  ++count_;
}

template <Scalar T>
void Codelet<T>::choose(const Plan<T>& plan, bool scale_free, EndStage<T> unscaled, Scaled place) {
  // A lone stage has no codelet, and the indices of the last stage below need `count_` to be at
  // least 1.
  if (!fits_ || count_ < 2) return;
  // Only the inputs of the first stage and those and the outputs of the last are multiplied.
  if (!middle_plain_ || stages_.after[0] != T{1, 1}) return;
  end_ = {stages_.before[count_ - 1], stages_.after[count_ - 1]};
  FactorKind first = factor_kind(stages_.before[0]);
  EndFactors factors{first, factor_kind(end_.before), factor_kind(end_.after)};
  // With outputs scaled and unscaled factors of 1, `scales` holds {first, one, one} for `unit` and
  // {first, one, any} for `scaled`.
  scale_free = scale_free && place != Scaled::inside;
  // Any scale but 1 makes its factor one to multiply by.
  ScaleFactors scales{{first, factor_kind(unscaled.before), factor_kind(unscaled.after)},
                      {first, place == Scaled::inputs ? FactorKind::any : factor_kind(unscaled.before),
                       place == Scaled::outputs ? FactorKind::any : factor_kind(unscaled.after)}};
  CodeletShape shape{plan.length,
                     plan.recipe.algorithm,
                     {radices_.data(), std::size_t(count_)},
                     {offsets_.data(), std::size_t(count_)},
                     {butterflies_.data(), std::size_t(count_)},
                     factors};
  FoundCodelet<T> found = with_unfused_isa([&]<class Isa>(Isa) {
    // `stages_` goes by reference because the search may fill its `lane_twiddles`. A short pass is
    // tried only where no codelet is found.
    FoundCodelet<T> codelet = find_codelet<T, Isa>(shape, scales, stages_);
    return codelet.function ? codelet : find_short_pass<T, Isa>(shape, scales);
  });
  function_ = found.function;
  buffer_reals_ = found.buffer_reals;
  // Otherwise `scaled_` stays null, so `any_scale()` is false and the `run` that takes a scale
  // must not be called.
  if (scale_free) {
    unit_ = found.unit;
    scaled_ = found.scaled;
    unscaled_ = unscaled;
    place_ = place;
  }
}

template class Codelet<Complex32>;
template class Codelet<Complex64>;

}  // namespace vorn::fft
