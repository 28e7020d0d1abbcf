#include "fft/real/last_plan.h"

#include "fft/per_thread.h"
#include "fft/real/entries.h"

namespace vorn::fft::hermitian {
namespace {

/// A thread keeps the last plan of one family only; a call of another family starts afresh.
using LastPlans = PerThread<LastPlan<float, Direction::forward>, LastPlan<float, Direction::backward>,
                            LastPlan<double, Direction::forward>, LastPlan<double, Direction::backward>>;

}  // namespace

template <Real T, Direction D>
[[gnu::noinline]] const LastPlan<T, D>* LastPlan<T, D>::remake(Index n, T* comm) {
  comm_ = nullptr, n_ = 0;
  words_ = {};
  auto plan = n > 1 ? Plan<T, D>::read_from(n, comm, &words_) : std::nullopt;
  if (!plan || !words_.complete() || !plan->make_passes(passes_.emplace())) return nullptr;
  comm_ = comm, n_ = n, wide_ = wide_vectors(), work_ = plan->work_area();
  return this;
}

template <Real T, Direction D>
LastPlan<T, D>& last_plan() {
  return LastPlans::take<LastPlan<T, D>>();
}

template class LastPlan<float, Direction::forward>;
template class LastPlan<float, Direction::backward>;
template class LastPlan<double, Direction::forward>;
template class LastPlan<double, Direction::backward>;
VORN_INSTANTIATE_FAMILIES(last_plan);

}  // namespace vorn::fft::hermitian
