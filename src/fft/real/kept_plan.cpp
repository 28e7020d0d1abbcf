#include "fft/real/kept_plan.h"

namespace vorn::fft::real {

template <Real T, Direction D>
bool KeptPlan<T, D>::read(T* comm, const KeptKey& key) {
  Index n = key.lengths[0];
  words_ = {};
  auto plan = n > 1 ? Plan<T, D>::read_from(n, comm, &words_) : std::nullopt;
  if (!plan || !words_.complete() || !tables_.reserve(2 * n)) return false;
  std::copy_n(comm, 2 * n, tables_.data());
  wide_ = wide_vectors();
  work_ = plan->work_area();
  return plan->make_passes(passes_.emplace(), {tables_.data() + n, tables_.data() + 2 * n});
}

template <Real T, Direction D>
void KeptPlan<T, D>::drop() {
  tables_.reserve(0);
  words_ = {};
  work_ = nullptr;
  passes_.reset();
}

template class KeptPlan<float, Direction::forward>;
template class KeptPlan<float, Direction::backward>;
template class KeptPlan<double, Direction::forward>;
template class KeptPlan<double, Direction::backward>;

}  // namespace vorn::fft::real
