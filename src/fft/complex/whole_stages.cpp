// What a transform tells its codelet of each stage, and the choice of the codelet.
#include "fft/complex/whole.h"
#include "frame/isa.h"

namespace vorn::fft {

// Each stage is kept at index count_, so calls must come in running order; one misfit clears fits_
// for good, and later calls keep nothing.
template <Scalar T>
void Whole<T>::add(const Stage& stage, const Arithmetic<T>& arithmetic,
                   const std::array<Stretch, 2>& stretches, const RealOf<T>* table) {
  // WholeStage::at splits the groups at first_end alone, so the first stretch must begin at group
  // 0.
  fits_ = fits_ && count_ < most_whole_stages && !stage.direct && stretches[0].groups.first == 0;
  if (!fits_) return;
  WholeStage<T>& kept = stages_.stages[count_];
  kept.before = arithmetic.before;
  kept.after = arithmetic.after;
  if (!stage.last()) {
    kept.twiddles = table + stretches[0].offset;
    kept.layout = stretches[0].layout;
    kept.first_end = stretches[0].groups.end;
    kept.later_twiddles = table + stretches[1].offset;
    kept.later_layout = stretches[1].layout;
  }
  radices_[count_] = stage.radix;
  butterflies_[count_] = arithmetic.butterfly;
  ++count_;
}

template <Scalar T>
void Whole<T>::choose(const Plan<T>& plan) {
  if (!fits_ || count_ < 2) return;
  // The lookup compares the number of radices with a line's, so only the filled entries go in: 4
  // and 8 arrive as two, without the zeros after them.
  std::span radices(radices_.data(), count_);
  std::span butterflies(butterflies_.data(), count_);
  codelet_ = with_unfused_isa([&]<class Isa>(Isa) {
    return whole_codelet<T, Isa>(plan.length, plan.recipe.algorithm, radices, butterflies);
  });
}

template class Whole<Complex32>;
template class Whole<Complex64>;

}  // namespace vorn::fft
