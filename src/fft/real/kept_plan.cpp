/*
 * Reads a plan out of COMM and makes its passes on a private copy of the tables, leaving the state
 * by which `unchanged` later judges COMM. The default plan is first written, then copied over all
 * it spans; any other has 2n reals copied and relies on its watched words.
 */
#include "fft/real/side_by_side.h"

namespace vorn::fft::real {

template <Real T, Direction D>
bool KeptPlan<T, D>::read(T* comm, const KeptKey& key) {
  Index n = key.lengths[0];
  bool written = key.form == written_by_default;
  if (written) {
    // What could not be kept is not written here, so that the caller writes it only once.
    Factors factors = default_factors<T, D>(n);
    if (n < 2 || Plan<T, D>::pass_count(n, factors) > kept_passes) return false;
    Plan<T, D>(n, factors, comm);
  }
  words_ = {};
  auto plan = n > 1 ? Plan<T, D>::read_from(n, comm, &words_) : std::nullopt;
  if (!plan || (!written && !words_.complete())) return false;  // the default plan is checked whole
  watch(comm);
  spanned_ = written ? plan->work_area(true) - comm : 0;
  Index copied = written ? spanned_ : 2 * n;
  // A failed reserve sets the room to 0, so that the next test gives up before copying.
  if (copied > room_) room_ = copy_.reserve(copied) ? copied : 0;
  if (copied > room_) return false;
  std::copy_n(comm, copied, copy_.data());
  wide_ = wide_vectors();
  work_ = plan->work_area(written);
  Tables<T> tables{copy_.data() + n, copy_.data() + 2 * n};
  if (!plan->make_passes(passes_.emplace(), tables)) return false;
  // Failure here loses only the side-by-side passes; the plan itself is still kept.
  if (runs_side_by_side<T>(2, n) && !plan->make_passes(side_by_side_.emplace(), tables, true))
    side_by_side_.reset();
  return true;
}

template <Real T, Direction D>
void KeptPlan<T, D>::watch(const T* comm) {
  Watched* word = watched_;
  words_.for_each([&](Index cell, Bits bits) { *word++ = {comm + cell, bits}; });
  *word = {&never_, ~PlanWords<T>::bits(never_)};
}

template <Real T, Direction D>
void KeptPlan<T, D>::drop() {
  // From an empty block, n = 4,096 in MODE 1 takes 8,192 reals and keeps them here; n = 5,000
  // takes 10,000 and gives them back.
  if (room_ > room_kept_when_dropped) copy_.reserve(0), room_ = 0;
  words_ = {};
  spanned_ = 0;
  work_ = nullptr;
  passes_.reset();
  side_by_side_.reset();
}

template class KeptPlan<float, Direction::forward>;
template class KeptPlan<float, Direction::backward>;
template class KeptPlan<double, Direction::forward>;
template class KeptPlan<double, Direction::backward>;

}  // namespace vorn::fft::real
