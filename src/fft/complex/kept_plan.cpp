#include "fft/complex/kept_plan.h"

#include <algorithm>
#include <cstring>

namespace vorn::fft {

template <Scalar T>
bool KeptPlan<T>::read(R* comm, const KeptKey& key) {
  if (!keeps(key.lengths)) return false;
  // Lengths that the thread keeps have tables whose sum fits.
  Index rank = std::ranges::count_if(key.lengths, [](Index n) { return n > 0; });
  Index stored[3], tables = 0;
  auto place = [&](Index i) { return key.form == reversed ? rank - 1 - i : i; };
  for (Index i = 0; i < rank; ++i) {
    stored[place(i)] = key.lengths[i];
    tables += table_size<T>(key.lengths[i]).value();
  }
  Comm<T> layout(comm, {stored, stored + rank});
  Proof proof = layout.proof(&words_);
  // Short lengths, which have no tables, take nothing from COMM, which a call may pass as it is: so
  // `Request::recall` reads them.
  if (proof == Proof::refuted && tables > 0) return false;
  Plan<T> read[3];
  // The plans that the object ran before serve as they are where these have their lengths, recipes and
  // tables: the transforms and passes made on them then stay.
  bool same = rank == rank_;
  for (Index i = 0; i < rank; ++i) {
    Plan<T>& plan = read[i];
    plan = {key.lengths[i], {Algorithm::one_butterfly, {}}, nullptr};
    if (is_short(plan.length)) {
      plan.recipe.factors.push(plan.length);
    } else if (!layout.read(place(i), plan, proof, &words_)) {
      return false;
    }
    same = same && plan.length == plans_[i].length && plan.recipe.algorithm == plans_[i].recipe.algorithm &&
           plan.recipe.factors == plans_[i].recipe.factors &&
           (is_short(plan.length) ||
            std::memcmp(plan.table, plans_[i].table,
                        std::size_t(table_size<T>(plan.length).value()) * sizeof(R)) == 0);
  }
  if (!words_.complete()) return false;
  if (same) return true;

  rank_ = 0;
  for (auto& of_direction : made_)
    for (Made& made : of_direction) made.transform.reset(), made.ready = false;
  for (Fast& fast : fast_) fast = {};
  passes_.drop();
  // The block of the tables serves later plans that it holds, unless it is far larger than they need.
  if (tables > table_room_ || table_room_ > 2 * tables + reals_kept_when_dropped) {
    table_room_ = 0;
    if (!tables_.reserve(tables)) return false;
    table_room_ = tables;
  }
  R* own = tables_.data();
  for (Index i = 0; i < rank; ++i) {
    plans_[i] = read[i];
    if (is_short(read[i].length)) continue;
    plans_[i].table = own;
    own = std::copy_n(read[i].table, table_size<T>(read[i].length).value(), own);
  }
  rank_ = rank;
  return true;
}

template <Scalar T>
void KeptPlan<T>::drop() {
  words_ = {};
}

template <Scalar T>
bool KeptPlan<T>::run_other(Direction direction, R scale, const T* from, T* to) {
  Index way = direction == Direction::backward;
  const Made& made = made_[way][latest_[way]];
  if (!made.ready || (made.scale != bits(scale) && !made.any_scale) || made.wide != wide_vectors())
    return remake_and_run(direction, scale, from, to);
  const Transform<T, few_stages>& transform = *made.transform;
  // The scale that it was made for is the one that calls repeat.
  if (made.scale != bits(scale)) {
    transform.run(scale, from, to);
    return true;
  }
  note_fast(way);
  if (transform.runner() != Runner::codelet) return run_stages(transform, from, to);
  transform.run(from, to, nullptr, 1);
  return true;
}

template <Scalar T>
void KeptPlan<T>::note_fast(Index way) {
  const Made& made = made_[way][latest_[way]];
  fast_[way] = {};
  // Called where the transform has the width of vectors that the table chooses now.
  if (made.ready) fast_[way] = {(*made.transform).codelet_alone(), made.scale, processor_table_version()};
}

template <Scalar T>
bool KeptPlan<T>::remake_and_run(Direction direction, R scale, const T* from, T* to) {
  Index way = direction == Direction::backward;
  // The transform of the other scale, if it is made for this one; else made again in its place.
  Made& other = made_[way][1 - latest_[way]];
  latest_[way] = 1 - latest_[way];
  fast_[way] = {};
  if (other.ready && (other.scale == bits(scale) || other.any_scale) && other.wide == wide_vectors())
    return run_other(direction, scale, from, to);
  other.transform.reset();
  other.ready = false;
  if (rank_ != 1 || Transform<T, few_stages>::stages(plans_[0]) > few_stages) return false;
  other.transform.emplace(plans_[0], direction, scale);
  other.scale = bits(scale);
  other.wide = wide_vectors();
  other.any_scale = (*other.transform).any_scale();
  other.ready = true;
  return run_other(direction, scale, from, to);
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
