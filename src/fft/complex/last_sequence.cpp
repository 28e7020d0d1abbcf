/*
 * Rebuilds the kept transform when `find` misses, and runs the transforms whose runner is not a
 * codelet.
 */
#include "fft/complex/last_sequence.h"

namespace vorn::fft {

template <Scalar T>
const LastSequence<T>* LastSequence<T>::remake(R* comm, Index n, Direction direction, R scale) {
  // The key is cleared first and set last, so that a null return midway cannot leave the old key
  // beside words already overwritten.
  key_ = {};
  words_ = {};
  transform_.reset();
  Plan<T> plan;
  plan.length = n;
  if (!Comm<T>::read_sequence(comm, plan, &words_) || !words_.complete()) return nullptr;
  if (Transform<T, few_stages>::stages(plan) > few_stages) return nullptr;
  transform_.emplace(plan, direction, scale);
  key_ = {n, reinterpret_cast<std::uintptr_t>(comm), bits(scale), direction, wide_vectors()};
  return this;
}

template <Scalar T>
bool LastSequence<T>::run_stages(const Transform<T, few_stages>& transform, const T* from, T* to) {
  // Scratch is sought from the thread, then on the stack; false can come only from `run_sequence`,
  // after both are ruled out.
  if (transform.run_in_thread_scratch(from, to)) return true;
  // So short that the stages would have one thread, and scratch on the stack, wherever they ran.
  if (transform.scratch_size() <= stack_scratch) {
    alignas(cache_line_bytes) T scratch[stack_scratch];
    transform.run(from, to, scratch, 1);
    return true;
  }
  return run_sequence(transform, from, to);
}

template class LastSequence<Complex32>;
template class LastSequence<Complex64>;

}  // namespace vorn::fft
