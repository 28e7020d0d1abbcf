#include "fft/complex/kept_plan.h"

#include <algorithm>

namespace vorn::fft {

template <Scalar T>
bool KeptPlan<T>::read(R* comm, const KeptKey& key) {
  rank_ = std::ranges::count_if(key.lengths, [](Index n) { return n > 0; });
  Index stored[3], tables = 0;
  auto place = [&](Index i) { return key.form == reversed ? rank_ - 1 - i : i; };
  for (Index i = 0; i < rank_; ++i) {
    stored[place(i)] = key.lengths[i];
    tables += table_size<T>(key.lengths[i]);
  }
  if (!keeps(key.lengths)) return false;
  Comm<T> layout(comm, {stored, stored + rank_});
  Proof proof = layout.proof(&words_);
  if (proof == Proof::refuted || !tables_.reserve(tables)) return false;
  R* own = tables_.data();
  for (Index i = 0; i < rank_; ++i) {
    Plan<T>& plan = plans_[i];
    plan = {key.lengths[i], {Algorithm::one_butterfly, {}}, nullptr};
    if (is_short(plan.length)) {
      plan.recipe.factors.push(plan.length);
      continue;
    }
    if (!layout.read(place(i), plan, proof, &words_)) return false;
    own = std::copy_n(plan.table, table_size<T>(plan.length), own);
    plan.table = own - table_size<T>(plan.length);
  }
  return words_.complete();
}

template <Scalar T>
void KeptPlan<T>::drop() {
  rank_ = 0;
  tables_.reserve(0);
  words_ = {};
  for (Made& made : made_) made.transform.reset(), made.ready = false;
  passes_.drop();
}

template <Scalar T>
bool KeptPlan<T>::remake_and_run(Direction direction, R scale, const T* from, T* to) {
  Made& made = made_[direction == Direction::backward];
  made.transform.reset();
  made.ready = false;
  if (rank_ != 1 || Transform<T, few_stages>::stages(plans_[0]) > few_stages) return false;
  made.transform.emplace(plans_[0], direction, scale);
  made.scale = bits(scale);
  made.wide = wide_vectors();
  made.ready = true;
  return run(direction, scale, from, to);
}

template <Scalar T>
bool KeptPlan<T>::run_stages(const Transform<T, few_stages>& transform, const T* from, T* to) {
  if (transform.run_in_thread_scratch(from, to)) return true;
  // So short that the stages would have one thread, and scratch on the stack, wherever they ran.
  if (transform.scratch_size() <= stack_scratch) {
    alignas(cache_line_bytes) T scratch[stack_scratch];
    transform.run(from, to, scratch, 1);
    return true;
  }
  return run_sequence(transform, from, to);
}

template class KeptPlan<Complex32>;
template class KeptPlan<Complex64>;

}  // namespace vorn::fft
