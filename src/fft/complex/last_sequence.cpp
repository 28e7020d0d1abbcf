#include "fft/complex/last_sequence.h"

#include "fft/complex/axes.h"
#include "fft/complex/codelets.h"

namespace vorn::fft {

template <Scalar T>
const Transform<T, few_stages>* LastSequence<T>::remake(R* comm, Index n, Direction direction, R scale) {
  key_.length = 0;
  transform_.reset();
  Plan<T> plan;
  plan.length = n;
  if (!Comm<T>::read_sequence(comm, plan)) return nullptr;
  count_ = plan.recipe.factors.size();
  if (count_ > few_stages || Transform<T, few_stages>::stages(plan) > few_stages) return nullptr;
  transform_.emplace(plan, direction, scale);
  const R* list = Comm<T>::sequence_places(comm, n).list;
  key_ = {n,
          bits(scale),
          reinterpret_cast<std::uintptr_t>(comm),
          direction,
          wide_vectors(),
          bits(comm[0]),
          bits(list[0])};
  list_offset_ = list - comm;
  for (Index i = 0; i < count_; ++i) factors_[i] = bits(list[i + 1]);
  return &*transform_;
}

template <Scalar T>
bool serve_short(Index mode, RealOf<T> scale, Index n, const T* from, T* to) {
  if (std::abs(mode) != 1 && std::abs(mode) != 2) return false;
  Direction direction = mode < 0 ? Direction::forward : Direction::backward;
  if (n == 1) {
    *to = scale * *from;
  } else {
    with_unfused_isa([&]<class Isa>(Isa) { run_codelet<T, Isa>(n, direction, scale, from, to); });
  }
  return true;
}

template <Scalar T>
bool serve_sequence(Index mode, RealOf<T> scale, Index n, const T* from, T* to, RealOf<T>* comm) {
  if (!reads_plan(mode)) return false;
  Direction direction = mode < 0 ? Direction::forward : Direction::backward;
  const Transform<T, few_stages>* transform = last_sequence<T>().remake(comm, n, direction, scale);
  return transform && run_sequence(*transform, from, to);
}

template class LastSequence<Complex32>;
template class LastSequence<Complex64>;
VORN_INSTANTIATE_COMPLEX(serve_short);
VORN_INSTANTIATE_COMPLEX(serve_sequence);

}  // namespace vorn::fft
