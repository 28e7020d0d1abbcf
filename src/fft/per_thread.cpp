#include "fft/per_thread.h"

#include "fft/complex/last_sequence.h"
#include "fft/real/last_plan.h"

namespace vorn::fft {

template <class Kind>
Kind& last_transform() {
  return LastTransforms::take<Kind>();
}

template LastSequence<Complex32>& last_transform<LastSequence<Complex32>>();
template LastSequence<Complex64>& last_transform<LastSequence<Complex64>>();
template hermitian::LastPlan<float, Direction::forward>&
last_transform<hermitian::LastPlan<float, Direction::forward>>();
template hermitian::LastPlan<float, Direction::backward>&
last_transform<hermitian::LastPlan<float, Direction::backward>>();
template hermitian::LastPlan<double, Direction::forward>&
last_transform<hermitian::LastPlan<double, Direction::forward>>();
template hermitian::LastPlan<double, Direction::backward>&
last_transform<hermitian::LastPlan<double, Direction::backward>>();

}  // namespace vorn::fft
