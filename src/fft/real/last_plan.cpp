#include "fft/real/last_plan.h"

#include <variant>

#include "fft/real/entries.h"

namespace vorn::fft::hermitian {
namespace {

/// A thread keeps the last plan of one family only, since the space it takes comes out of the stack of every
/// thread of the program; a call of another family starts afresh. The model of the storage is the default:
/// with a model that puts it beside the program's own, a library that holds it cannot be opened at run time.
constinit thread_local std::variant<LastPlan<float, Direction::forward>, LastPlan<float, Direction::backward>,
                                    LastPlan<double, Direction::forward>,
                                    LastPlan<double, Direction::backward>>
    last_plans;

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
  auto* last = &last_plans;
  if (!std::holds_alternative<LastPlan<T, D>>(*last)) last->template emplace<LastPlan<T, D>>();
  return std::get<LastPlan<T, D>>(*last);
}

template class LastPlan<float, Direction::forward>;
template class LastPlan<float, Direction::backward>;
template class LastPlan<double, Direction::forward>;
template class LastPlan<double, Direction::backward>;
VORN_INSTANTIATE_FAMILIES(last_plan);

}  // namespace vorn::fft::hermitian
