// The multinomial distribution. The likeliest category is binomial, and is drawn for all vectors at once.
// Each further one is binomial given the trials and the probability that are left; the last takes the rest.

#include <numeric>

#include "frame/checked.h"
#include "rng/discrete/binomial.h"
#include "rng/discrete/walk.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

/// Kahan's sum.
template <Real T>
double compensated_sum(std::span<const T> terms) {
  double sum = 0, lost = 0;
  for (double term : terms) {
    double wanted = term + lost, next = sum + wanted;
    lost = wanted - (next - sum);
    sum = next;
  }
  return sum;
}

template <Real T>
bool is_distribution(std::span<const T> p) {
  auto near_one = [](double sum) { return std::abs(sum - 1) < 10 * unit_roundoff<T>; };
  return std::ranges::all_of(p, [](T share) { return share >= 0 && share <= 1; }) &&
         (near_one(std::accumulate(p.begin(), p.end(), T{0})) || near_one(compensated_sum(p)));
}

/// Hands out the uniforms of `vectors` vectors singly. They are drawn for as many whole vectors as fit a
/// block, or one at a time if none does.
template <Real T>
class UniformQueue {
 public:
  UniformQueue(Source<T> source, Index vectors, Index each)
      : source_(source),
        undrawn_((Size(vectors) * each).value()),
        batch_(max(1, round_down(block_size, max(1, each)))) {}

  [[nodiscard]] bool pop(double& u) {
    if (waiting_.empty()) {
      waiting_ = std::span(block_, min(batch_, undrawn_));
      undrawn_ -= std::ssize(waiting_);
      if (!source_.draw(waiting_)) return false;
    }
    u = waiting_.front();
    waiting_ = waiting_.subspan(1);
    return true;
  }

 private:
  Source<T> source_;
  Index undrawn_, batch_;
  T block_[block_size];
  std::span<T> waiting_;
};

/// Fills every column but that of the `likeliest` category.
template <Real T>
bool sample_other_categories(Source<T> source, Index trials, std::span<const T> p, Index likeliest,
                             Matrix<Index> x) {
  Index last = likeliest == x.cols() - 1 ? x.cols() - 2 : x.cols() - 1;
  UniformQueue<T> uniforms(source, x.rows(), x.cols() - 2);
  for (Index i = 0; i < x.rows(); ++i) {
    Index trials_left = trials - x(i, likeliest);
    double mass_left = 1.0 - p[likeliest];
    for (Index c = 0; c < last; ++c) {
      if (c == likeliest) continue;
      Draw draw{};
      if (!uniforms.pop(draw.u)) return false;
      double share = mass_left > 0 ? std::min(p[c] / mass_left, 1.0) : 0;
      Walk(Binomial(trials_left, share)).place({&draw, 1}, &x(i, c));
      trials_left -= x(i, c);
      mass_left -= p[c];
    }
    x(i, last) = trials_left;
  }
  return true;
}

}  // namespace

namespace body {

template <Real T>
void randmultinomial(Index n, Index m, const T* p, Index k, Index* state, Index* x, Index ldx, Index& info) {
  if (!variates_wanted(n, {{4, k < 2}, {7, ldx < n}, {2, m < 0}}, info)) return;
  Matrix<Index> counts(x, n, k, ldx);
  if (m == 0) return fill(counts, 0);
  std::span shares(p, k);
  if (!is_distribution(shares)) {
    info = -3;
    return;
  }
  Index likeliest = std::ranges::max_element(shares) - shares.begin();
  // Every trial falls into a category that is certain, or into the only one that can be chosen.
  if (p[likeliest] == 1 || std::count(p, p + k, T{0}) == k - 1) {
    fill(counts, 0);
    fill_elements(counts.col(likeliest).data(), n, m);
    return;
  }
  randbinomial(n, m, p[likeliest], state, counts.col(likeliest).data(), info);
  if (info != 0 || !sample_other_categories(Source<T>(state), m, shares, likeliest, counts)) info = -5;
}
VORN_INSTANTIATE_REAL(randmultinomial);

}  // namespace body
}  // namespace vorn::rng
