/*
 * Rebuilds a thread's plan from COMM, making its passes without a copy of the tables.
 */
#include "fft/real/last_plan.h"

namespace vorn::fft::real {

template <Real T, Direction D>
const LastPlan<T, D>* LastPlan<T, D>::remake(Index n, T* comm) {
  // Cleared first and set again only once the passes exist, so that a failed read leaves no key to
  // match.
  key_ = {};
  words_ = {};
  auto plan = n > 1 ? Plan<T, D>::read_from(n, comm, &words_) : std::nullopt;
  if (!plan || !words_.complete() || !plan->make_passes(passes_.emplace())) return nullptr;
  key_ = {n, reinterpret_cast<std::uintptr_t>(comm), 0, D, wide_vectors()};
  work_ = plan->work_area();
  return this;
}

template class LastPlan<float, Direction::forward>;
template class LastPlan<float, Direction::backward>;
template class LastPlan<double, Direction::forward>;
template class LastPlan<double, Direction::backward>;

}  // namespace vorn::fft::real
